// The store: everything the old platform kept on disk or in the registry
// lives below one state root folder.
//
// State root
//   OV910_STATE_ROOT names the folder; without it, $XDG_STATE_HOME/ov910,
//   else ~/.local/state/ov910.  The variable is read at every use, so a
//   test can switch roots (plat/testing.h makes a fresh one per test).
//   The root is created with mode 0700: it is private to its user, and
//   that is the store's only security boundary.
//
// Layout below the root
//   registry/HKLM, registry/HKCU   registry hives, one folder per key
//   drives/<letter>/...            drive-letter paths ("C:\PAGEOVER" is
//                                  drives/c/PAGEOVER)
//   drives/c/WINDOWS               the Windows folder (WIN.INI, TVWATER.INI)
//   drives/c/WINDOWS/system32      the system folder
//   drives/c/WINDOWS/system32/spool/PRINTERS   spool files
//   drives/c/WINDOWS/TEMP          the temporary folder
//
// Paths given to the functions below
//   '\' and '/' both separate.  "X:\rest" (or "X:rest") lies in
//   drives/x/rest; ".." never climbs above a drive's folder.  A path that
//   starts with a separator is a host path ("/home/..." as it stands).  A
//   relative path is relative to the process's current folder.  UNC and
//   device paths ("\\server\share", "\\.\x") are refused.  Each component
//   that does not exist with the given case is matched case-insensitively
//   against its folder, as the old platform's file names were.
//
// Writes of stored state (registry keys, profile files) are atomic: a
// temporary file beside the target, fsync, rename.  A reader therefore
// sees the old or the new bytes, never a mixture; readers check sizes and
// refuse malformed files without changing them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

// ---------------------------------------------------------------------------
// Shared records and constants.

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using PFILETIME = FILETIME *;

constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_BADDB = 1009;
// A store's own bound on what it holds, which is not the disk's room.
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// ---------------------------------------------------------------------------
// Registry.  Functions return the error code, as the old platform's did;
// they leave the thread's last error alone.  Key and value names compare
// case-insensitively.  Keys have no security of their own.

using REGSAM = DWORD;
using PHKEY = HKEY *;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
constexpr REGSAM STANDARD_RIGHTS_EXECUTE = READ_CONTROL;
constexpr REGSAM KEY_READ = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | KEY_QUERY_VALUE | KEY_SET_VALUE |
                                  KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY |
                                  KEY_CREATE_LINK;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_READ = 0x80000000;

extern "C" {
LONG RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR cls, DWORD options,
                     REGSAM access, const SECURITY_ATTRIBUTES *sa, PHKEY result,
                     LPDWORD disposition);
LONG RegCreateKeyW(HKEY key, LPCWSTR subkey, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyW(HKEY key, LPCWSTR subkey, PHKEY result);
// data NULL with a size pointer: the size only.  A buffer that is too
// small gives ERROR_MORE_DATA with the size needed (nothing is copied).
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data,
                    DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKeyW(HKEY key, LPCWSTR subkey);
// Deletes a key with all its subkeys (subkey NULL: everything below key).
LONG RegDeleteTreeW(HKEY key, LPCWSTR subkey);
// Subkeys are listed in the order of their case-folded names, values in
// the order in which they were first set.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
                   LPWSTR cls, LPDWORD cls_chars, PFILETIME last_write);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegCloseKey(HKEY key);
}

// ---------------------------------------------------------------------------
// Profile files (format: platform/store/PROFILE-FORMAT.md).  A file name
// without a folder lies in the Windows folder; NULL is WIN.INI.  Results
// and truncation follow the old platform: lists are NUL-separated and end
// with a second NUL; a list cut short returns size - 2, a value cut short
// size - 1.

extern "C" {
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size,
                               LPCWSTR file);
// Every entry of the section's first occurrence as "key=value" (the value
// as GetPrivateProfileStringW gives it), in file order, a key that stands
// twice listed twice.  Last error: ERROR_SUCCESS when the file was read,
// ERROR_FILE_NOT_FOUND when there is none, else why it could not be read
// (ERROR_ACCESS_DENIED for anything but a regular file).
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR file);
// key NULL deletes the section, value NULL deletes the key.  Section,
// key or value texts that the format cannot hold (line breaks, a key with
// '=', a section with ']') are refused with ERROR_INVALID_PARAMETER.
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);
DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size);
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value);
UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT def);
}

// ---------------------------------------------------------------------------
// Folders and files.  The Windows folder is "C:\WINDOWS", the system
// folder "C:\WINDOWS\system32" and the temporary folder "C:\WINDOWS\TEMP\"
// (whatever TMP or TEMP say), all inside the state root.  File handles are
// small ids, closed with CloseHandle; sharing modes are not enforced.

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD FILE_READ_DATA = 0x1;
constexpr DWORD FILE_WRITE_DATA = 0x2;
constexpr DWORD FILE_APPEND_DATA = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// Kinds of an open file (GetFileType): a FIFO or socket is a pipe, a
// device node a character file.
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

// What an open handle stands for: the volume and index together name the
// file whatever name it goes by now.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION *;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

extern "C" {
UINT GetWindowsDirectoryW(LPWSTR out, UINT size);
UINT GetSystemDirectoryW(LPWSTR out, UINT size);
DWORD GetTempPathW(DWORD size, LPWSTR out);
DWORD GetTempPathA(DWORD size, LPSTR out);
// out holds MAX_PATH characters.  unique 0: a fresh number is chosen and
// the file is created (empty, private to its user); otherwise the name is
// only formed.  Returns the number used, 0 on failure.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out);
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out);

// Opening never waits: a FIFO without a writer opens at once (and reads
// as empty), as no name on the old platform could block an open.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE template_file);
// The 8-bit variants take UTF-8 names.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL ReadFile(HANDLE file, LPVOID buf, DWORD size, LPDWORD read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buf, DWORD size, LPDWORD written, LPVOID overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD size_high);
DWORD GetFileType(HANDLE file);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
// Closes file handles, and handles of other kinds whose libraries
// registered a closer (plat::store::AddHandleCloser).
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileW(LPCWSTR name);
BOOL DeleteFileA(LPCSTR name);
DWORD GetFileAttributesW(LPCWSTR name);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
}

// ---------------------------------------------------------------------------
// Helpers for the platform's other libraries, tools and tests.

namespace plat::store {

// The state root's host path, created (0700) with its standard folders
// when missing.  Empty when it cannot be made.
std::string StateRoot();

// Host paths of the standard folders (no trailing '/').
std::string WindowsFolder();
std::string SystemFolder();
std::string TempFolder();
std::string SpoolFolder();

// Maps a path as the file functions see it to a host path (rules above).
// Empty (and last error set) for a path that cannot be mapped.
std::string HostPath(std::u16string_view path);
std::string HostPathUtf8(std::string_view path);

// Writes bytes to a host path atomically (temporary file, fsync, rename).
// The file keeps the mode of the one it replaces (a new one is 0666 less
// the umask), or with OwnerOnly is 0600 whatever it was.
enum class FileMode { Kept, OwnerOnly };
bool WriteFileAtomic(const std::string &host_path, const void *data, size_t size,
                     FileMode mode = FileMode::Kept);
// Reads a whole host file of at most max_size bytes.  false when missing,
// unreadable, larger, or anything but a regular file (a FIFO or device:
// ERROR_ACCESS_DENIED at once, never a wait); last error set.
bool ReadWholeFile(const std::string &host_path, std::string &out, size_t max_size);

// Serialises read-modify-write updates of stored state across threads and
// processes (an flock on a file in the state root).  Nests on a thread.
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    bool held() const { return ok_; }

private:
    bool ok_ = false;
};

// Lets go of the store's lock the calling thread holds, at every level, for
// its lifetime, and takes it again at its end.  A thread that waits for
// something another process holds (an output file a job prints on) waits
// so: that process may need the store's lock before it lets go.
class LockYield {
public:
    LockYield();
    ~LockYield();
    LockYield(const LockYield &) = delete;
    LockYield &operator=(const LockYield &) = delete;

private:
    int depth_;
};

// Files a process makes for a job and removes itself once the job is done
// (a spool file being written, a journal, a record of its own jobs) are
// listed as its own while they exist (host paths directly in the spool or
// the temporary folder; false for any other, or when the file cannot be
// listed).  A process that ends without removing them, killed by a signal,
// leaves them listed: the next process that prints in the root removes
// every listed file whose processes have all ended (RemoveOrphanFiles),
// never one a live process lists.  A child made by fork, which may carry
// on its parent's jobs, lists its parent's files as its own too.
bool OwnFile(const std::string &host_path);
void DisownFile(const std::string &host_path);
void RemoveOrphanFiles();

// Gives the first entry `from` of a profile file's section the key `to`,
// in one write under the lock: the entry's line keeps the bytes of its
// value as stored (whatever their encoding) and takes the place of the
// first entry `to`, when there is one; every other entry of either key in
// the section goes.  FALSE with ERROR_FILE_NOT_FOUND when the section has
// no entry `from`, ERROR_INVALID_PARAMETER for a key the format cannot
// hold; a file that cannot be read is left as it is.
BOOL MoveProfileEntry(LPCWSTR section, LPCWSTR from, LPCWSTR to, LPCWSTR file);

// Returns the next value of a named counter kept in the state root
// (starting at 1), atomically across processes; with `above`, a value
// above that too, from which the counter goes on.  0 on failure.
uint32_t NextCounter(std::string_view name, uint32_t above = 0);

// Sets several values of a key in one atomic write, so that a reader sees
// all of them or none; with `replace`, the key's other values go.  Needs
// KEY_SET_VALUE; returns the error code as RegSetValueExW does.
struct RegValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;
};
LONG RegSetValues(HKEY key, const std::vector<RegValue> &values, bool replace);
// Fills in the type and data of each named value of an open key, all from
// one state of the key (never a mix of two writes); a value the key lacks
// comes back as REG_NONE without data.  Needs KEY_QUERY_VALUE; returns the
// error code as RegQueryValueExW does for the key itself.
LONG RegQueryValues(HKEY key, std::vector<RegValue> &values);

// Another library's handles can be closed with CloseHandle: its closer
// answers true when it owned (and closed) the handle.
using HandleCloser = bool (*)(HANDLE handle, BOOL *result);
void AddHandleCloser(HandleCloser closer);

}  // namespace plat::store
