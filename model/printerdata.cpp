// Printer data: the printer-sticky settings stored as a size value and
// numbered chunks of at most 1024 bytes, the generic reader of one value,
// and the accessors of the macro settings.
#include <algorithm>
#include <cstdio>

#include "model_internal.h"
#include "plat/base.h"

using namespace model;

namespace {

constexpr DWORD kRegDword = 4;
constexpr DWORD kRegBinary = 3;

// A value larger than this is not read into memory.
constexpr DWORD kMaxValueBytes = 16u << 20;

// "PrinterData", then "PrinterData_1" ... "PrinterData_99".
void ChunkName(DWORD chunk, WCHAR *out, size_t cap) {
    char narrow[24];
    if (chunk == 0)
        std::snprintf(narrow, sizeof(narrow), "PrinterData");
    else
        std::snprintf(narrow, sizeof(narrow), "PrinterData_%u", static_cast<unsigned>(chunk));
    size_t i = 0;
    for (; narrow[i] != 0 && i + 1 < cap; ++i)
        out[i] = static_cast<WCHAR>(narrow[i]);
    out[i] = 0;
}

const ModelEnv *EnvWithPrinterData() {
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr || env->GetPrinterData == nullptr || env->SetPrinterData == nullptr)
        return nullptr;
    return env;
}

// The stored size; 0 when absent or not a 4-byte value.
DWORD StoredSize(const ModelEnv *env, HANDLE printer) {
    DWORD type = 0, needed = 0, size = 0;
    DWORD rc = env->GetPrinterData(printer, u"PrinterDataSize", &type,
                                   reinterpret_cast<BYTE *>(&size), sizeof(size), &needed);
    if (rc != ERROR_SUCCESS || needed != sizeof(size))
        return 0;
    return size;
}

}  // namespace

BOOL SavePrinterDataToRegistry(HANDLE printer, const void *data, DWORD size) {
    const ModelEnv *env = EnvWithPrinterData();
    if (env == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Chunk names stop at two digits.
    if (size > PRINTERDATA_MAX || (data == nullptr && size != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD rc = env->SetPrinterData(printer, u"PrinterDataSize", kRegDword,
                                   reinterpret_cast<const BYTE *>(&size), sizeof(size));
    if (rc != ERROR_SUCCESS) {
        SetLastError(rc);
        return FALSE;
    }
    const BYTE *p = static_cast<const BYTE *>(data);
    WCHAR name[24];
    for (DWORD chunk = 0, done = 0; done < size; ++chunk) {
        const DWORD n = std::min(size - done, PRINTERDATA_CHUNK);
        ChunkName(chunk, name, 24);
        rc = env->SetPrinterData(printer, name, kRegBinary, p + done, n);
        if (rc != ERROR_SUCCESS) {
            SetLastError(rc);
            return FALSE;
        }
        done += n;
    }
    return TRUE;
}

BOOL GetPrinterDataFromRegistryEx(HANDLE printer, DWORD *outSize, void *buffer, DWORD cbBuffer) {
    if (outSize != nullptr)
        *outSize = 0;
    const ModelEnv *env = EnvWithPrinterData();
    if (env == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const DWORD size = StoredSize(env, printer);
    // No chunk names exist for more: such a size was never written here.
    if (size > PRINTERDATA_MAX) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (outSize != nullptr)
        *outSize = size;
    if (buffer == nullptr || size == 0)
        return size != 0;
    if (size > cbBuffer) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Every chunk must be there in full; anything less is a damaged store
    // and the caller falls back to the defaults.
    BYTE *p = static_cast<BYTE *>(buffer);
    WCHAR name[24];
    for (DWORD chunk = 0, done = 0; done < size; ++chunk) {
        const DWORD n = std::min(size - done, PRINTERDATA_CHUNK);
        ChunkName(chunk, name, 24);
        DWORD type = 0, needed = 0;
        const DWORD rc = env->GetPrinterData(printer, name, &type, p + done, n, &needed);
        if (rc != ERROR_SUCCESS || needed != n) {
            SetLastError(rc != ERROR_SUCCESS ? rc : ERROR_INVALID_DATA);
            return FALSE;
        }
        done += n;
    }
    return TRUE;
}

BOOL GetPrinterDataFromRegistry(HANDLE printer, DWORD *size, void *buffer) {
    // The caller asked for the size first and passes a buffer that holds it.
    return GetPrinterDataFromRegistryEx(printer, size, buffer, PRINTERDATA_MAX);
}

void *GetDataFromRegistry(HANDLE printer, const WCHAR *name, DWORD *outSize) {
    if (outSize != nullptr)
        *outSize = 0;
    const ModelEnv *env = EnvWithPrinterData();
    if (env == nullptr || name == nullptr)
        return nullptr;
    DWORD type = 0, needed = 0;
    BYTE probe = 0;
    DWORD rc = env->GetPrinterData(printer, name, &type, &probe, 0, &needed);
    if ((rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) || needed == 0 || needed > kMaxValueBytes)
        return nullptr;
    const DWORD size = needed;
    BYTE *buffer = static_cast<BYTE *>(env->Alloc(size));
    if (buffer == nullptr)
        return nullptr;
    rc = env->GetPrinterData(printer, name, &type, buffer, size, &needed);
    if (rc != ERROR_SUCCESS || needed > size) {
        env->Free(buffer);
        return nullptr;
    }
    if (outSize != nullptr)
        *outSize = needed;
    return buffer;
}

// ---------------------------------------------------------------------------
// Macro settings of the devmode area.

static void *DevmodeSetting(LPCDEVMODE block, DWORD id) {
    const DWORD uicb = ModelGetOffsetUICB(id);
    if (block == nullptr || uicb == 0)
        return nullptr;
    return static_cast<BYTE *>(block) + (uicb & UICB_OFFSET_MASK);
}

WCHAR *ModelGetSzMacro(const _MCB *, LPCDEVMODE block) {
    return static_cast<WCHAR *>(DevmodeSetting(block, SID_szMacro));
}
LONG *ModelGetMacroID(const _MCB *, LPCDEVMODE block) {
    return static_cast<LONG *>(DevmodeSetting(block, SID_iMacroID));
}
LONG *ModelGetMacroMode(const _MCB *, LPCDEVMODE block) {
    return static_cast<LONG *>(DevmodeSetting(block, SID_iMacroMode));
}
LONG *ModelGetMacroDest(const _MCB *, LPCDEVMODE block) {
    return static_cast<LONG *>(DevmodeSetting(block, SID_iMacroDest));
}
LONG *ModelGetMacroQuery(const _MCB *, LPCDEVMODE block) {
    return static_cast<LONG *>(DevmodeSetting(block, SID_fMacroQuery));
}
