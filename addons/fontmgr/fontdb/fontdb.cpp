// The font database file: the file class, its records, load and save,
// and the printer's database path.
#include "fontdb.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"

namespace fontdb {
namespace {

// One sink serves every FontFile of the process; while it is null, errors are only kept in the
// object.
FontFileErrorSink g_sink = nullptr;

const WCHAR kClosedName[] = u"closed-file";

// Builds the value byte by byte, lowest first, so the file reads the same whatever the host's byte
// order or the pointer's alignment: 14 01 00 00 (hex) is 0x114.
DWORD ReadU32(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

void PutU32(BYTE *p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// The order of the five words is the file format and must stay in step with HeaderFromBytes.
void HeaderToBytes(const FDBHEADER &h, BYTE out[FDB_HEADER_SIZE]) {
    PutU32(out, h.dwZero);
    PutU32(out + 4, h.dwEnd);
    PutU32(out + 8, h.dwStart);
    PutU32(out + 12, h.dwFirst);
    PutU32(out + 16, h.dwMagic);
}

// A header is taken when it carries the magic and its record area lies
// behind it.
bool HeaderFromBytes(const BYTE in[FDB_HEADER_SIZE], FDBHEADER &h) {
    // The header is filled in before it is judged, so after a false answer its contents must not
    // be used.
    h.dwZero = ReadU32(in);
    h.dwEnd = ReadU32(in + 4);
    h.dwStart = ReadU32(in + 8);
    h.dwFirst = ReadU32(in + 12);
    h.dwMagic = ReadU32(in + 16);
    return h.dwMagic == FDB_MAGIC && h.dwStart >= FDB_HEADER_SIZE && h.dwEnd >= h.dwStart;
}

// The head of a record at `offset` in a file of `size` bytes: its next
// record and the length of its description.  The record must lie in the
// record area and wholly inside the file, and its next record must start
// behind it, so that every walk ends.
struct RecordHead {
    DWORD next;
    DWORD length;
};

// The sum is made in 64 bits because a damaged length such as 0xFFFFFFFF would wrap in 32 and pass
// the size test. As a next offset is either 0 or at least the end of this record, offsets only
// grow, and a walk cannot loop.
bool CheckRecordHead(const BYTE *head, DWORD offset, DWORD start, DWORD size, RecordHead &out) {
    out.next = ReadU32(head);
    out.length = ReadU32(head + 4);
    const uint64_t end = uint64_t{offset} + FDB_RECORD_HEAD + out.length;
    if (offset < start || end > size)
        return false;
    return out.next == 0 || out.next >= end;
}

void ElfFromBytes(const BYTE *p, ENUMLOGFONTW &elf) { std::memcpy(&elf, p, sizeof elf); }

}  // namespace

void SetFontFileErrorSink(FontFileErrorSink sink) { g_sink = sink; }

// ---------------------------------------------------------------------------
// The file class.

FontFile::FontFile() : file_(INVALID_HANDLE_VALUE) {
    plat::wcopy(name_, std::size(name_), kClosedName);
    tempName_[0] = 0;
}

FontFile::~FontFile() {
    if (IsOpen())
        Close(FALSE);
}

// Makes two codes more exact from the state: a refused write on an open file becomes "read only",
// and "not open" becomes "closed" if the file was open before. failed_ then stays set until the
// next Create or Open, and Close uses it to discard a new database. The last error is left to the
// callers, who set it after this call because the sink may change it.
void FontFile::Raise(DWORD code, int line) {
    if (code == FFE_NOT_WRITABLE && IsOpen())
        code = FFE_READ_ONLY;
    else if (code == FFE_NOT_OPEN && (state_ & kOpened) != 0)
        code = FFE_CLOSED;
    error_ = code;
    failed_ = true;
    if (g_sink != nullptr)
        g_sink(code, line, name_);
    // Dropping the mark means that a further use of a closed file is reported as plain "not open",
    // not as "closed" again.
    state_ &= ~kOpened;
}

bool FontFile::CheckOpen(int line) {
    if (IsOpen())
        return true;
    Raise(FFE_NOT_OPEN, line);
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

bool FontFile::CheckWritable(int line) {
    if (IsWritable())
        return true;
    Raise(FFE_NOT_WRITABLE, line);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// The length must be below the array's size to leave room for the terminator. A refused name
// leaves the old one in place and raises nothing.
bool FontFile::SetName(const WCHAR *name) {
    if (name == nullptr || name[0] == 0 || plat::wlen(name) >= std::size(name_)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    plat::wcopy(name_, std::size(name_), name);
    return true;
}

// Only forgets the handle; whoever calls it has closed the handle or never got one. kOpened is
// kept on purpose by the mask, as Raise needs it to tell a closed file from one never opened.
void FontFile::DropHandle() {
    file_ = INVALID_HANDLE_VALUE;
    state_ &= ~(kOpen | kWritable);
    last_ = Op::None;
    created_ = false;
    tempName_[0] = 0;
    plat::wcopy(name_, std::size(name_), kClosedName);
}

// Moves to `offset` (or stays for -1); a switch between reading and
// writing first settles the file pointer where it is.
bool FontFile::Position(LONG offset, Op next, int line) {
    if (offset != -1) {
        // INVALID_SET_FILE_POINTER is 0xFFFFFFFF, which no offset that fits a non-negative LONG
        // can equal, so the comparison alone is enough.
        if (offset < 0 || SetFilePointer(file_, offset, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
            Raise(FFE_SEEK, line);
            return false;
        }
    } else if (last_ != Op::None && last_ != next) {
        // A move by 0 from the current place changes no position; it only separates a read from a
        // following write, or the reverse.
        if (SetFilePointer(file_, 0, nullptr, FILE_CURRENT) == INVALID_SET_FILE_POINTER) {
            Raise(FFE_SEEK, line);
            return false;
        }
    }
    last_ = next;
    return true;
}

// Writes go to a temporary file until Close renames it over the database, so readers of the real
// name see the old contents for the whole save.
BOOL FontFile::Create(const WCHAR *name, DWORD reserved) {
    if (IsOpen()) {
        Raise(FFE_NESTED, __LINE__);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The limit keeps the header size plus the reserved bytes well inside the signed 32-bit
    // offsets that Write takes.
    if (reserved > 0x10000000 || !SetName(name))
        return FALSE;
    failed_ = false;
    error_ = FFE_NONE;
    // A new file of its own beside the database, made here and nowhere
    // else: a name that is taken (by another save, or by a link put
    // there) is passed over, never opened.
    static std::atomic<unsigned> serial{0};
    file_ = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 100 && file_ == INVALID_HANDLE_VALUE; ++tries) {
        // The name is the database's path with process id and serial added, such as
        // "Laser.Fdb.~812.0". It lies in the same directory, so the later rename stays within one
        // file system.
        const std::u16string temp = std::u16string(name) + u".~" + plat::to_u16(std::to_string(getpid())) + u"." +
                                    plat::to_u16(std::to_string(serial.fetch_add(1)));
        if (temp.size() >= std::size(tempName_)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
        plat::wcopy(tempName_, std::size(tempName_), temp.c_str());
        file_ = CreateFileW(tempName_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_FLAG_RANDOM_ACCESS, nullptr);
        // Only a taken name is worth another serial; with any other error, such as a missing
        // directory, the next try would fail the same way.
        if (file_ == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        // Saved first, since the sink called by Raise and the clean-up may overwrite it.
        const DWORD e = GetLastError();
        Raise(FFE_CREATE, __LINE__);
        DropHandle();
        SetLastError(e);
        return FALSE;
    }
    state_ = kOpened | kOpen | kWritable;
    created_ = true;
    size_ = 0;
    last_ = Op::None;
    // Start and end are equal and the first record is 0: an empty record area that begins behind
    // the reserved bytes.
    header_ = {0, FDB_HEADER_SIZE + reserved, FDB_HEADER_SIZE + reserved, 0, FDB_MAGIC};
    // A failed write has set failed_, so Close will delete the new file and not put it in place.
    if (!Flush())
        return IsOpen();
    if (reserved != 0) {
        const BYTE zero = 0;
        // One byte written just before the record area stretches the file over the whole reserved
        // space: with 100 reserved bytes it lands 99 behind the header.
        Write(&zero, 1, static_cast<LONG>(header_.dwStart - 1));
    }
    return IsOpen();
}

// Mode 1 opens for reading and lets other readers in; any other mode opens for reading and writing
// and shares the file with no one.
BOOL FontFile::Open(const WCHAR *name, DWORD mode) {
    if (IsOpen()) {
        Raise(FFE_NESTED, __LINE__);
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!SetName(name))
        return FALSE;
    failed_ = false;
    error_ = FFE_NONE;
    const bool readOnly = mode == 1;
    file_ = CreateFileW(name, readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                        readOnly ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        Raise(FFE_OPEN, __LINE__);
        DropHandle();
        SetLastError(e);
        return FALSE;
    }
    // Has to come before the header is read, because Read refuses a file that is not marked open.
    state_ = kOpened | kOpen | (readOnly ? 0u : DWORD{kWritable});
    last_ = Op::None;
    DWORD high = 0;
    const DWORD low = GetFileSize(file_, &high);
    // The format's offsets are 32-bit and the writer keeps below 2 GiB.
    size_ = high != 0 || low == INVALID_FILE_SIZE || low > 0x7FFFFFFF ? 0 : low;
    BYTE bytes[FDB_HEADER_SIZE];
    if (size_ < FDB_HEADER_SIZE || !Read(bytes, FDB_HEADER_SIZE, 0) ||
        !HeaderFromBytes(bytes, header_)) {
        // The handle is closed by hand because DropHandle does not do it. ERROR_INVALID_DATA is
        // set last, after everything that could change it: LoadFontDatabase and its callers
        // recognise a damaged database by that value.
        Raise(FFE_WRONG_TYPE, __LINE__);
        CloseHandle(file_);
        DropHandle();
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    return TRUE;
}

// The steps depend on their order: the header needs the open handle, the rename needs the handle
// closed and both names, and DropHandle wipes the names. Whether a created file is kept hangs on
// failed_, not on writeHeader, so a writer that gives up must call Abandon first.
BOOL FontFile::Close(BOOL writeHeader) {
    if (!CheckOpen(__LINE__))
        return FALSE;
    if (writeHeader && IsWritable())
        Flush();
    BOOL ok = TRUE;
    if (!CloseHandle(file_)) {
        Raise(FFE_CLOSE, __LINE__);
        ok = FALSE;
    }
    if (created_) {
        // The new database takes the old one's place only when whole.
        const std::string from = plat::store::HostPath(tempName_);
        const std::string to = plat::store::HostPath(name_);
        // rename replaces an existing target in one step, so the name leads either to the old
        // database or to the complete new one. In every other case the temporary file is deleted
        // and the old database stays untouched.
        if (failed_ || from.empty() || to.empty() || std::rename(from.c_str(), to.c_str()) != 0) {
            DeleteFileW(tempName_);
            // An earlier failure has been reported already; raising again would replace its code
            // with a less exact one.
            if (!failed_)
                Raise(FFE_CLOSE, __LINE__);
            ok = FALSE;
        }
    }
    DropHandle();
    if (!ok)
        SetLastError(ERROR_WRITE_FAULT);
    return ok;
}

// Leaves the file position behind the header, so the next record access must give its offset and
// not -1. On a read-only file it does nothing and succeeds.
BOOL FontFile::Flush() {
    if (!IsWritable())
        return TRUE;
    BYTE bytes[FDB_HEADER_SIZE];
    HeaderToBytes(header_, bytes);
    return Write(bytes, FDB_HEADER_SIZE, 0);
}

// Offset -1 goes on from the current position. Fewer bytes than asked for are a failure, so after
// TRUE the whole buffer is valid.
BOOL FontFile::Read(void *buffer, DWORD count, LONG offset) {
    if (!CheckOpen(__LINE__) || !Position(offset, Op::Read, __LINE__))
        return FALSE;
    DWORD done = 0;
    if (!ReadFile(file_, buffer, count, &done, nullptr)) {
        Raise(FFE_IO, __LINE__);
        return FALSE;
    }
    if (done != count) {
        Raise(FFE_SHORT, __LINE__);
        SetLastError(ERROR_HANDLE_EOF);
        return FALSE;
    }
    return TRUE;
}

BOOL FontFile::Write(const void *buffer, DWORD count, LONG offset) {
    if (!CheckWritable(__LINE__) || !Position(offset, Op::Write, __LINE__))
        return FALSE;
    DWORD done = 0;
    if (!WriteFile(file_, buffer, count, &done, nullptr)) {
        Raise(FFE_IO, __LINE__);
        return FALSE;
    }
    if (done != count) {
        Raise(FFE_SHORT, __LINE__);
        return FALSE;
    }
    // The size is taken from the real position and only grows, so rewriting the header at offset 0
    // does not shrink it.
    const DWORD at = SetFilePointer(file_, 0, nullptr, FILE_CURRENT);
    if (at != INVALID_SET_FILE_POINTER && at > size_)
        size_ = at;
    return TRUE;
}

DWORD FontFile::Seek(LONG distance, DWORD method) {
    if (!CheckOpen(__LINE__))
        return INVALID_SET_FILE_POINTER;
    const DWORD at = SetFilePointer(file_, distance, nullptr, method);
    if (at == INVALID_SET_FILE_POINTER)
        Raise(FFE_SEEK, __LINE__);
    // Recorded as neither read nor write, so the next access with offset -1 settles the position
    // first.
    last_ = Op::Seek;
    return at;
}

// Takes space at the end of the record area. With the end at 1000 and 600 bytes to take, it writes
// one byte at 1599, moves the end to 1600 and answers 1000. The new end is only in memory until
// the next Flush. 0 can stand for failure because the header occupies that offset.
DWORD FontFile::Allocate(DWORD size) {
    if (!CheckWritable(__LINE__))
        return 0;
    const DWORD space = size > FDB_MIN_SPACE ? size : FDB_MIN_SPACE;
    const uint64_t end = uint64_t{header_.dwEnd} + space;
    // This refusal does not go through Raise and leaves failed_ alone, which is why
    // SaveFontDatabase calls Abandon itself.
    if (end > 0x7FFFFFFF) {
        SetLastError(ERROR_DISK_FULL);
        return 0;
    }
    const BYTE zero = 0;
    // The file is extended before dwEnd moves, so a write that fails leaves the header as it was.
    if (!Write(&zero, 1, static_cast<LONG>(end - 1)))
        return 0;
    const DWORD at = header_.dwEnd;
    header_.dwEnd = static_cast<DWORD>(end);
    return at;
}

BOOL FontFile::SetFirstRecord(DWORD offset) {
    if (offset == header_.dwFirst)
        return TRUE;
    header_.dwFirst = offset;
    return Flush();
}

// ---------------------------------------------------------------------------
// Records.

BOOL ReadFontRecord(FontFile &file, DWORD &offset, FontRecord &out) {
    // Offset 0 asks for the first record and also comes back after the last one, so a caller must
    // stop on 0 or it starts over. On failure neither offset nor out has been changed.
    const DWORD at = offset != 0 ? offset : file.Header().dwFirst;
    if (at == 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    BYTE head[FDB_RECORD_HEAD];
    RecordHead rh{};
    // The order matters: the range is tested before the cast to LONG, and the head is read before
    // it is checked. After this the length is known to fit in the file, which also bounds the
    // allocation below.
    if (at > 0x7FFFFFFF || uint64_t{at} + FDB_RECORD_HEAD > file.Size() ||
        !file.Read(head, FDB_RECORD_HEAD, static_cast<LONG>(at)) ||
        !CheckRecordHead(head, at, file.Header().dwStart, file.Size(), rh)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::unique_ptr<BYTE[]> description;
    if (rh.length != 0) {
        description.reset(new (std::nothrow) BYTE[rh.length]);
        if (description == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        // -1 works because reading the head left the position exactly at the description.
        if (!file.Read(description.get(), rh.length, -1)) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
    }
    // The layout of a head is next offset at 0, description length at 4, ENUMLOGFONTW at 8 and
    // destination at 292; the structure's 284 bytes fill the gap exactly. WriteFontRecord uses the
    // same offsets.
    ElfFromBytes(head + 8, out.elf);
    out.destination = ReadU32(head + 292);
    out.cbDescription = rh.length;
    out.description = std::move(description);
    offset = rh.next;
    return TRUE;
}

// Appends a record to the chain. `previous` is the offset of the last record written, 0 before the
// first, and moves on only when the whole record is written.
DWORD WriteFontRecord(const FontRecord &record, FontFile &file, DWORD &previous) {
    const DWORD length = record.description != nullptr ? record.cbDescription : 0;
    // Keeps the sum passed to Allocate from overflowing and within signed 32 bits.
    if (length > 0x7FFFFFFF - FDB_RECORD_HEAD) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD at = file.Allocate(FDB_RECORD_HEAD + length);
    if (at == 0)
        return 0;
    BYTE link[4];
    PutU32(link, at);
    // A record's next offset is its first word, so writing four bytes at `previous` links the new
    // record; the first record is linked from the header instead.
    if (previous != 0 ? !file.Write(link, 4, static_cast<LONG>(previous))
                      : !file.SetFirstRecord(at))
        return 0;
    BYTE head[FDB_RECORD_HEAD];
    // A next offset of 0 makes this the end of the chain until another record is linked behind it.
    PutU32(head, 0);
    PutU32(head + 4, length);
    std::memcpy(head + 8, &record.elf, sizeof record.elf);
    PutU32(head + 292, record.destination);
    if (!file.Write(head, FDB_RECORD_HEAD, static_cast<LONG>(at)) ||
        (length != 0 && !file.Write(record.description.get(), length, -1)))
        return 0;
    previous = at;
    return at;
}

// The records are gathered in a local vector and handed over at the end, so a database that breaks
// off halfway leaves the caller's list as it was.
BOOL LoadFontDatabase(const WCHAR *path, std::vector<FontRecord> &out) {
    FontFile file;
    if (!file.Open(path, 1)) {
        const DWORD e = GetLastError();
        // A file that is there but cannot be opened is not missing: no
        // one may write a new database over it.
        const bool missing = e != ERROR_INVALID_DATA && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
        // UpdateFontDatabase starts a new database on ERROR_FILE_NOT_FOUND, so that code is given
        // only when the path has no attributes either. A failure that left no error code counts as
        // invalid data.
        SetLastError(missing ? ERROR_FILE_NOT_FOUND : e != ERROR_SUCCESS ? e : ERROR_INVALID_DATA);
        return FALSE;
    }
    std::vector<FontRecord> records;
    DWORD offset = 0;
    for (;;) {
        FontRecord r;
        if (!ReadFontRecord(file, offset, r)) {
            // Happens for a database without records, which loads as an empty list.
            if (GetLastError() == ERROR_NO_MORE_ITEMS)
                break;
            // Kept across Close, which may change the last error.
            const DWORD e = GetLastError();
            file.Close(FALSE);
            SetLastError(e);
            return FALSE;
        }
        records.push_back(std::move(r));
        // Without this stop, the next pass would take offset 0 as a request for the first record
        // and never end.
        if (offset == 0)
            break;
    }
    file.Close(FALSE);
    out = std::move(records);
    return TRUE;
}

BOOL SaveFontDatabase(const WCHAR *path, const FontRecord *records, size_t count) {
    FontFile file;
    if (!file.Create(path, 0))
        return FALSE;
    DWORD previous = 0;
    bool ok = true;
    for (size_t i = 0; ok && i < count; ++i) {
        // Entries with no destination or a pending one are left out, so the file can hold fewer
        // records than `count`.
        const DWORD dest = records[i].destination;
        if (dest == FDB_DEST_NONE || dest == FDB_DEST_PENDING)
            continue;
        ok = WriteFontRecord(records[i], file, previous) != 0;
    }
    // Close still has to run after a failure, since it is what deletes the temporary file.
    if (!ok)
        file.Abandon();
    // A failed step has already marked the save as not to be kept.
    return file.Close(TRUE) && ok;
}

// UpdateFontDatabase calls this while holding its own FontDatabaseLock, so the lock must allow its
// holder to take it again.
BOOL KeepDamagedFontDatabase(const WCHAR *path, std::u16string &keptAs) {
    // Another page may have written a sound database since this one was
    // read: only a file that is still damaged moves.
    FontDatabaseLock lock;
    std::vector<FontRecord> records;
    if (!lock.held() || path == nullptr || LoadFontDatabase(path, records) || GetLastError() != ERROR_INVALID_DATA) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const std::string from = plat::store::HostPath(path);
    if (from.empty())
        return FALSE;
    // Tries "name.damaged", then "name.damaged-2" and so on up to "-999", and gives up when all
    // are taken.
    for (int n = 1; n < 1000; ++n) {
        std::u16string name = std::u16string(path) + u".damaged";
        if (n > 1)
            name += u"-" + plat::to_u16(std::to_string(n));
        const std::string to = plat::store::HostPath(name);
        if (to.empty())
            return FALSE;
        // A link never replaces a file: a name some earlier damage took
        // stays as it is.
        if (link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Between link and unlink the file has both names, so its contents are reachable
        // throughout. If the old name cannot be removed, the new one is taken back and nothing has
        // changed.
        if (unlink(from.c_str()) != 0) {
            unlink(to.c_str());
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        keptAs = std::move(name);
        return TRUE;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
}

// The lock is held from the load to the save, so changes by another holder cannot slip in between
// and be lost. `merge` gets the stored records, or an empty list for a new database, and answers
// whether it changed them.
BOOL UpdateFontDatabase(const WCHAR *path, const std::function<bool(std::vector<FontRecord> &)> &merge,
                        std::u16string &keptAs) {
    FontDatabaseLock lock;
    if (path == nullptr || !lock.held()) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    std::vector<FontRecord> records;
    bool fresh = false;
    if (!LoadFontDatabase(path, records)) {
        const DWORD e = GetLastError();
        // Damaged data must first be moved aside, and if that fails the update stops. Of the other
        // errors only a missing file lets it go on, so a database that merely cannot be opened is
        // never overwritten.
        if (e == ERROR_INVALID_DATA ? !KeepDamagedFontDatabase(path, keptAs) : e != ERROR_FILE_NOT_FOUND) {
            SetLastError(e);
            return FALSE;
        }
        fresh = true;
    }
    // `merge` runs in either case, but a new database is saved even if it reports no change, so
    // that a file exists afterwards.
    if (!merge(records) && !fresh)
        return TRUE;
    return SaveFontDatabase(path, records.data(), records.size());
}

// Walks an image in memory under the same rules as ReadFontRecord and gives the number of records:
// 0 for an empty database, -1 when the header or any record is wrong.
long CheckFontDatabaseImage(const BYTE *image, size_t size) {
    FDBHEADER h;
    if (image == nullptr || size < FDB_HEADER_SIZE || size > 0x7FFFFFFF ||
        !HeaderFromBytes(image, h))
        return -1;
    const DWORD fileSize = static_cast<DWORD>(size);
    long count = 0;
    for (DWORD at = h.dwFirst; at != 0;) {
        RecordHead rh{};
        // The head must lie inside the image before its bytes are touched, so this test comes
        // before CheckRecordHead.
        if (uint64_t{at} + FDB_RECORD_HEAD > fileSize ||
            !CheckRecordHead(image + at, at, h.dwStart, fileSize, rh))
            return -1;
        ++count;
        at = rh.next;
    }
    return count;
}

// ---------------------------------------------------------------------------
// The printer's database path.

namespace {

const WCHAR kValueName[] = u"FontDataBase";

// Five characters are the least, so ".Fdb" alone is refused; case does not matter, so "a.fdb" is
// taken.
bool EndsWithFdb(const std::u16string &path) {
    if (path.size() < 5)
        return false;
    const std::u16string tail = path.substr(path.size() - 4);
    return plat::wicmp(tail.c_str(), u".Fdb") == 0;
}

// A stored path is kept when saving there can destroy nothing but a
// database: it names a ".Fdb" file that is missing or carries the header.
bool StoredPathUsable(const std::u16string &path) {
    if (!EndsWithFdb(path))
        return false;
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // Only "not found" counts as missing. Any other failure, such as denied access, makes the path
    // unusable, because something may be there.
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    BYTE bytes[FDB_HEADER_SIZE];
    DWORD done = 0;
    FDBHEADER h;
    // Only the header is examined: a database with damaged records keeps its path and is dealt
    // with by UpdateFontDatabase.
    const bool ok = ReadFile(f, bytes, sizeof bytes, &done, nullptr) && done == sizeof bytes &&
                    HeaderFromBytes(bytes, h);
    CloseHandle(f);
    return ok;
}

bool ReadStoredPath(HANDLE printer, std::u16string &out) {
    DWORD type = 0, needed = 0;
    WCHAR buffer[520];
    // One character of the buffer is held back for the terminator added below, as registry-style
    // strings may come without one. At most 1038 bytes are taken, which puts it at index 519, the
    // last.
    if (GetPrinterDataW(printer, kValueName, &type, reinterpret_cast<BYTE *>(buffer),
                        sizeof buffer - sizeof(WCHAR), &needed) != ERROR_SUCCESS ||
        type != REG_SZ || needed < sizeof(WCHAR) || needed > sizeof buffer - sizeof(WCHAR))
        return false;
    buffer[needed / sizeof(WCHAR)] = 0;
    out.assign(buffer);
    return !out.empty();
}

bool MakePath(const WCHAR *printerName, const WCHAR *fontSubdir, std::u16string &out) {
    WCHAR sys[260];
    const UINT n = GetSystemDirectoryW(sys, std::size(sys));
    // When the buffer is too small, the call answers the size it needs, so a result of 260 or more
    // is a failure too.
    if (n == 0 || n >= std::size(sys))
        return false;
    out.assign(sys, n);
    out += u'\\';
    if (fontSubdir != nullptr && fontSubdir[0] != 0) {
        out += fontSubdir;
        // The subdirectory is made if it is missing, one level only; a plain file of that name
        // ends the attempt.
        const DWORD attrs = GetFileAttributesW(out.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(out.c_str(), nullptr))
                return false;
        } else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return false;
        }
        out += u'\\';
    }
    // Separators in a printer name become underscores, so "\\srv\laser" gives "__srv_laser.Fdb"
    // and stays inside the directory.
    for (const WCHAR *p = printerName; *p != 0; ++p)
        out += *p == u'/' || *p == u'\\' ? u'_' : *p;
    out += u".Fdb";
    return out.size() < 260;
}

}  // namespace

// Prefers the path stored with the printer. If there is none, or it is not usable, a new one is
// made and stored, so later calls find the same file. The caller owns the answer and gives it back
// to FreeFontDataBasePath.
WCHAR *GetFontDataBasePath(const WCHAR *printerName, const WCHAR *fontSubdir) {
    if (printerName == nullptr || printerName[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string path;
    HANDLE printer = nullptr;
    if (OpenPrinterW(printerName, &printer, nullptr)) {
        const bool stored = ReadStoredPath(printer, path) && StoredPathUsable(path);
        ClosePrinter(printer);
        if (!stored)
            path.clear();
    }
    if (path.empty()) {
        if (!MakePath(printerName, fontSubdir, path))
            return nullptr;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
        // Storing the path needs administer access to the printer. Without it the answer is null
        // even though a path was made, so no one works with a path that is not recorded.
        if (!OpenPrinterW(printerName, &printer, &defaults))
            return nullptr;
        // The byte count includes the terminator: a path of 20 characters is stored as 42 bytes.
        const DWORD r = SetPrinterDataW(printer, kValueName, REG_SZ,
                                        reinterpret_cast<const BYTE *>(path.c_str()),
                                        static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
        ClosePrinter(printer);
        if (r != ERROR_SUCCESS) {
            SetLastError(r);
            return nullptr;
        }
    }
    WCHAR *answer = new (std::nothrow) WCHAR[path.size() + 1];
    if (answer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(answer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return answer;
}

// Must match the array form of new in GetFontDataBasePath; null is allowed.
void FreeFontDataBasePath(WCHAR *path) { delete[] path; }

}  // namespace fontdb
