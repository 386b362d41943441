// Processes (in the store's library, beside CloseHandle): a program of the package started from an argument vector
// (never through a shell or a command line split at blanks), waited for,
// and its exit code.
//
// Process handles are small ids, closed with CloseHandle (plat/store.h);
// a process whose handle is closed before it ends is reaped by the
// platform, so no caller has to wait for it.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW *;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;  // NULL: the platform has no separate thread handle
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION *;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;

extern "C" {
// Starts the program `app` (a path to an existing executable file,
// matched without regard to case as module files are) with the
// arguments of `cmdLine`, split as the system splits command lines:
// blanks separate arguments except inside double quotes, a backslash
// before a quote keeps the quote.  The first argument is the program's
// name as the caller wrote it.  `app` is required: nothing is looked for
// on a search path and no shell runs.  startup's show-window request
// reaches the child in OV910_SHOW_WINDOW.  FALSE with ERROR_FILE_NOT_FOUND,
// ERROR_INVALID_PARAMETER or the system's error.
BOOL CreateProcessW(LPCWSTR app, LPWSTR cmdLine, void *processAttributes, void *threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info);
// Process handles only.  WAIT_OBJECT_0 when the process has ended.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// STILL_ACTIVE while it runs; a process ended by a signal gives 128 plus
// the signal number.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
}

namespace plat {

// Starts `program` with the argument vector `args` (args[0] is the name
// the program is given, usually its file name), as CreateProcessW does
// without any splitting.  showWindow: the SW_* value the child's windows
// start with (OV910_SHOW_WINDOW), or -1 for none.
BOOL StartProcess(const std::u16string &program, const std::vector<std::u16string> &args, int showWindow,
                  PROCESS_INFORMATION *info);

// Splits a command line as CreateProcessW does.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

// Waits until every process this process started has ended, handle
// closed or not (tools and tests that hand work to another process);
// FALSE when some still run after `milliseconds`.
BOOL WaitForStartedProcesses(DWORD milliseconds);

}  // namespace plat
