// The printer's font database file (".Fdb"): the TrueType fonts the font
// manager has installed on the printer, each with the device-font
// description the PCL core built for it.  The file is read back by the
// font manager and sent to every printer DC, so it is outside input
// wherever it is read: every size and offset is checked before use, and a
// damaged file is refused whole.
//
// Layout (little-endian, packed):
//   header  20 bytes: {u32 0, u32 end of used space, u32 start of the
//           record area (20 + reserved), u32 first record (0: none),
//           "FONT"}
//   record  296 bytes: {u32 next record (0: last), u32 description
//           length, ENUMLOGFONTW (284 bytes), u32 destination}, then the
//           description.  Each record takes at least 12 bytes of space;
//           records are written one behind the other and linked in the
//           order they were written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/fontenum.h"
#include "plat/store.h"
#include "plat/types.h"

namespace fontdb {

constexpr DWORD FDB_HEADER_SIZE = 20;
constexpr DWORD FDB_RECORD_HEAD = 296;
constexpr DWORD FDB_MIN_SPACE = 12;
// "FONT" read as a little-endian word.
constexpr DWORD FDB_MAGIC = 0x544E4F46;

// Destinations of an installed font.
constexpr DWORD FDB_DEST_NONE = 0;  // not on the printer
constexpr DWORD FDB_DEST_TEMPORARY = 1;
constexpr DWORD FDB_DEST_DISK = 2;
constexpr DWORD FDB_DEST_FLASH = 3;
constexpr DWORD FDB_DEST_PENDING = 0xFFFF;  // never stored

struct FDBHEADER {
    DWORD dwZero;
    DWORD dwEnd;    // where the next record goes
    DWORD dwStart;  // start of the record area
    DWORD dwFirst;  // first record, 0 for none
    DWORD dwMagic;  // FDB_MAGIC
};
static_assert(sizeof(FDBHEADER) == FDB_HEADER_SIZE);

// Error codes of the file class, as the font manager's error reporter
// turns them into texts.
enum FontFileError : DWORD {
    FFE_NONE = 0,
    FFE_NOT_OPEN = 1,           // use of a file that was never opened
    FFE_NOT_WRITABLE = 2,       // write to a file that is not open
    FFE_READ_ONLY = 3,          // write to a file open read-only
    FFE_CLOSED = 4,             // use of a file that had been closed
    FFE_CREATE = 5,
    FFE_OPEN = 6,
    FFE_CLOSE = 7,
    FFE_SEEK = 8,
    FFE_SHORT = 9,              // fewer bytes read or written than asked
    FFE_IO = 10,
    FFE_WRONG_TYPE = 11,        // not a font database (or a damaged one)
    FFE_NESTED = 14,            // the file is already in use
};

// Where raised errors go (the font manager's reporter): the code, the
// source line that raised it and the file's name.  None by default.
using FontFileErrorSink = void (*)(DWORD code, int line, const WCHAR *fileName);
void SetFontFileErrorSink(FontFileErrorSink sink);

// The file class through which the font manager reads and writes its
// database.  A file lives for one load or one save and is never kept open
// between them.
//
// A file made by Create is written beside its name, as a new file of a
// name of its own, and takes the name's place only when Close finds that
// every step of the save succeeded: a save that fails half-way leaves the
// old database as it was.
class FontFile {
public:
    FontFile();
    virtual ~FontFile();  // closes without writing the header
    FontFile(const FontFile &) = delete;
    FontFile &operator=(const FontFile &) = delete;

    // A new, empty database (first record 0, end = start = 20 +
    // reserved).  TRUE when the file is open.
    virtual BOOL Create(const WCHAR *name, DWORD reserved);
    // An existing database: mode 1 read-only, anything else read and
    // write.  A file that is not a database is closed again (error 11).
    virtual BOOL Open(const WCHAR *name, DWORD mode);
    // Writes the header back first when asked and the file is writable.
    virtual BOOL Close(BOOL writeHeader);
    // Writes the header of a writable file.
    virtual BOOL Flush();

    // `offset` -1 reads or writes at the current place.
    BOOL Read(void *buffer, DWORD count, LONG offset);
    BOOL Write(const void *buffer, DWORD count, LONG offset);
    // The new place, or INVALID_SET_FILE_POINTER.
    DWORD Seek(LONG distance, DWORD method);
    // Room for `size` bytes at the end of the used space: its offset, or 0
    // when the file is not writable or the space would pass 2 GiB.
    DWORD Allocate(DWORD size);
    BOOL SetFirstRecord(DWORD offset);
    // Gives up a save: Close then keeps the old database.
    void Abandon() { failed_ = true; }

    const FDBHEADER &Header() const { return header_; }
    // Bytes in the file as opened, grown by what was written since.
    DWORD Size() const { return size_; }
    bool IsOpen() const { return (state_ & kOpen) != 0; }
    bool IsWritable() const { return (state_ & kWritable) != 0; }
    // The code of the last error raised, FFE_NONE when none.
    DWORD LastErrorCode() const { return error_; }
    const WCHAR *Name() const { return name_; }

private:
    enum : DWORD { kOpened = 1, kOpen = 2, kWritable = 4 };
    enum class Op { None, Read, Write, Seek };

    void Raise(DWORD code, int line);
    bool CheckOpen(int line);
    bool CheckWritable(int line);
    bool Position(LONG offset, Op next, int line);
    bool SetName(const WCHAR *name);
    void DropHandle();

    WCHAR name_[260];
    WCHAR tempName_[288];  // where a created file is written until Close
    FDBHEADER header_{};
    HANDLE file_;
    Op last_ = Op::None;
    DWORD state_ = 0;
    DWORD size_ = 0;
    DWORD error_ = FFE_NONE;
    bool created_ = false;
    bool failed_ = false;  // an error since Create: the save is not kept
};

// One record of the database: the font as enumerated, where it lives on
// the printer, and its device-font description (opaque here).
struct FontRecord {
    ENUMLOGFONTW elf{};
    DWORD destination = FDB_DEST_NONE;
    DWORD cbDescription = 0;
    std::unique_ptr<BYTE[]> description;
};

// Reads the record at `offset` (0: the header's first record) and sets
// `offset` to the record's next.  FALSE with ERROR_NO_MORE_ITEMS at the
// end of the list, with ERROR_INVALID_DATA for a record that does not lie
// wholly inside the file or whose next record does not lie behind it.
BOOL ReadFontRecord(FontFile &file, DWORD &offset, FontRecord &out);
// Appends a record behind the used space and links it behind `previous`
// (0: as the first record); `previous` becomes the new record's offset,
// which is also the answer (0 on failure).
DWORD WriteFontRecord(const FontRecord &record, FontFile &file, DWORD &previous);

// The whole database in list order.  FALSE (and `out` untouched) when the
// file is missing (ERROR_FILE_NOT_FOUND), is no database or is damaged
// anywhere (ERROR_INVALID_DATA), or cannot be opened (the error of the
// open).
BOOL LoadFontDatabase(const WCHAR *path, std::vector<FontRecord> &out);
// Writes the records that are on the printer (destination neither 0 nor
// 0xFFFF) as a new database.  On failure the old file stays as it was.
BOOL SaveFontDatabase(const WCHAR *path, const FontRecord *records, size_t count);

// A database that was refused lists fonts that are still on the printer:
// it is moved aside, never overwritten, to "<path>.damaged" (or
// "<path>.damaged-2" and up when that is taken), whose name goes to
// `keptAs`.  FALSE, with the file where it was, when it cannot be moved.
BOOL KeepDamagedFontDatabase(const WCHAR *path, std::u16string &keptAs);

// Holds off every save of a font database, in this process and in others,
// while it lives (nests on a thread): what is read under it stays what
// the database holds until the lock goes.
using FontDatabaseLock = plat::store::Lock;

// Rewrites the database from what the file holds at that moment: with
// every other writer held off (the font pages of this and of other
// processes), the file is read again, `merge` changes its records
// (answering whether it changed any) and they are saved.  A file found
// damaged is first kept aside (its new name in `keptAs`) and `merge`
// starts from no records.  FALSE when the file can be neither read nor
// kept aside, or the save fails; the file then stays as it was.
BOOL UpdateFontDatabase(const WCHAR *path, const std::function<bool(std::vector<FontRecord> &)> &merge,
                        std::u16string &keptAs);

// The printer's database path: printer data "FontDataBase", or a new path
// made and stored there (the system folder, the model's font subfolder
// when `fontSubdir` names one, the printer name with "/" and "\" turned
// into "_", ".Fdb").  A stored path is only taken when it names a ".Fdb"
// file that is missing or is a database, so that printer data cannot
// point the font manager's saves at some other file.  Null when no path
// can be made or stored; free the answer with FreeFontDataBasePath.
WCHAR *GetFontDataBasePath(const WCHAR *printerName, const WCHAR *fontSubdir);
void FreeFontDataBasePath(WCHAR *path);

// Checks a file image as the reader does, without a file: the number of
// records, or -1 when the image is no sound database.  For the fuzzer and
// for senders that hold the image in memory.
long CheckFontDatabaseImage(const BYTE *image, size_t size);

}  // namespace fontdb
