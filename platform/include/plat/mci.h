// The multimedia control interface: the system library ("MCI.DLL") that
// opens video devices and clips and plays them in windows.  Callers load
// it by name and take its procedures with GetProcAddress; it may be
// missing, and callers then go without playback.  Commands are sent
// either as numbers with a parameter block (mciSendCommandW) or as
// command strings whose answer comes back as text (mciSendStringW).
#pragma once

#include "plat/types.h"

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

// Commands.
constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_STATUS = 0x0814;
constexpr UINT MCI_WINDOW = 0x0841;
constexpr UINT MCI_PUT = 0x0843;

// Flags every command takes.
constexpr DWORD MCI_WAIT = 0x00000002;
// Open: the block names the device type, the element (a file), and for a
// video clip the parent of its window and that window's style.
constexpr DWORD MCI_OPEN_ELEMENT = 0x00000200;
constexpr DWORD MCI_OPEN_TYPE = 0x00002000;
constexpr DWORD MCI_VIDEO_OPEN_STYLE = 0x00010000;
constexpr DWORD MCI_VIDEO_OPEN_PARENT = 0x00020000;
// Play: the block's from and to frames are given; a clip played
// backwards.
constexpr DWORD MCI_FROM = 0x00000004;
constexpr DWORD MCI_TO = 0x00000008;
constexpr DWORD MCI_VIDEO_PLAY_REVERSE = 0x00020000;
// Status: the item the block asks for.
constexpr DWORD MCI_STATUS_ITEM = 0x00000100;
constexpr DWORD MCI_VIDEO_STATUS_HWND = 0x00004001;
// Window: the block's show state.
constexpr DWORD MCI_VIDEO_WINDOW_STATE = 0x00040000;
// Put: the clip's window over its parent's client area, or over the
// block's rectangle (left, top, width, height) with MCI_VIDEO_RECT.
constexpr DWORD MCI_VIDEO_RECT = 0x00010000;
constexpr DWORD MCI_VIDEO_PUT_DESTINATION = 0x00020000;

// Errors (0: done).
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_OUTOFRANGE = 282;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
constexpr MCIERROR MCIERR_PARAM_OVERFLOW = 299;

// Parameter blocks.  Every block starts with the window that would get a
// completion notice (unused here).
struct MCIOPENBLOCK {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;      // the answer
    LPCWSTR lpstrDeviceType;
    LPCWSTR lpstrElementName;
    LPCWSTR lpstrAlias;
    DWORD dwStyle;              // MCI_VIDEO_OPEN_STYLE
    HWND hWndParent;            // MCI_VIDEO_OPEN_PARENT
};

struct MCIPLAYBLOCK {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};

struct MCISTATUSBLOCK {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};

struct MCIWINDOWBLOCK {
    DWORD_PTR dwCallback;
    HWND hWnd;
    UINT nCmdShow;
    LPCWSTR lpstrText;
};

struct MCIPUTBLOCK {
    DWORD_PTR dwCallback;
    RECT rc;                    // left, top, width, height
};

struct MCIBLOCK {
    DWORD_PTR dwCallback;
};

using PFN_mciSendCommandW = MCIERROR (*)(MCIDEVICEID device, UINT command, DWORD_PTR flags, DWORD_PTR params);
using PFN_mciSendStringW = MCIERROR (*)(LPCWSTR command, LPWSTR answer, UINT answerChars, HWND callback);
using PFN_mciGetErrorStringW = BOOL (*)(MCIERROR error, LPWSTR text, UINT chars);
