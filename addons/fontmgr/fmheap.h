// The font manager's private heap, its error reporter and the base
// classes of its objects.
//
// Every object of the add-on (pages, font entries, group nodes, the font
// collection, strings and descriptions) comes from one heap of its own,
// made when the module attaches and given back whole when it detaches,
// so that nothing the add-on made outlives it.  The heap's lock is the
// only lock of the add-on.
#pragma once

#include <cstddef>

#include "plat/types.h"

namespace fontmgr {

// At attach the heap and then the reporter (made from it); at detach the
// reporter and then the heap.
BOOL FmHeapInit();
void FmHeapDestroy();
// Zero-filled; null for 0 bytes, before FmHeapInit or without memory.
void *FmAlloc(size_t size);
// Null is ignored, and so is anything that is not a block of the heap.
void FmFree(void *block);

// Objects made from the heap.  A failed allocation gives a null object
// (operator new is noexcept), so every `new` is checked.
class FmObject {
public:
    static void *operator new(size_t size) noexcept { return FmAlloc(size); }
    static void operator delete(void *block) noexcept { FmFree(block); }

protected:
    FmObject() = default;
    ~FmObject() = default;
};

// A counted object: its use count starts at 1, and a holder that lets go
// of the last use destroys it.
class FmCounted : public FmObject {
public:
    FmCounted(const FmCounted &) = delete;
    FmCounted &operator=(const FmCounted &) = delete;
    void AddUse() { ++uses_; }
    // Lowers the count and destroys the object at 0.
    void Release() {
        if (--uses_ == 0) delete this;
    }
    LONG Uses() const { return uses_; }

protected:
    FmCounted() = default;
    virtual ~FmCounted() = default;

private:
    LONG uses_ = 1;
};

// Holds one use of a counted object.
template <typename T>
class FmHolder {
public:
    explicit FmHolder(T *object = nullptr) : object_(object) {}
    ~FmHolder() { Reset(); }
    FmHolder(const FmHolder &) = delete;
    FmHolder &operator=(const FmHolder &) = delete;
    T *operator->() const { return object_; }
    T *Get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void Reset(T *object = nullptr) {
        if (object_) object_->Release();
        object_ = object;
    }

private:
    T *object_;
};

// The error codes of the add-on and their texts (code n is text n).
enum FmError : DWORD {
    FM_ERROR_NONE = 0,
    FM_ERROR_CLOSED_OR_FAILED = 1,
    FM_ERROR_NOT_WRITABLE = 2,
    FM_ERROR_READ_ONLY = 3,
    FM_ERROR_CLOSED = 4,
    FM_ERROR_CREATE = 5,
    FM_ERROR_OPEN = 6,
    FM_ERROR_CLOSE = 7,
    FM_ERROR_SEEK = 8,
    FM_ERROR_IO = 9,
    FM_ERROR_EOF = 10,
    FM_ERROR_WRONG_TYPE = 11,
    FM_ERROR_CORRUPT = 12,
    FM_ERROR_PATH = 13,
    FM_ERROR_DANGLING = 14,
    FM_ERROR_NULL = 15,
    FM_ERROR_CACHE_FULL = 16,
    FM_ERROR_STACK_FULL = 17,
    FM_ERROR_STACK_EMPTY = 18,
    FM_ERROR_ASSERTION = 19,
    FM_ERROR_COUNT = 20,
};
// The module's name (the entry before code 0), which also names the
// window property of its pages.
extern const WCHAR kModuleName[];
const WCHAR *FmErrorText(DWORD code);

// The error reporter: turns error codes into lines of debugger output.
class ErrorReporter : public FmObject {
public:
    virtual ~ErrorReporter() = default;
    // Writes the lines of an error; codes that are expected in normal
    // work (none, creating, opening, wrong file type, invalid path) write
    // nothing.
    virtual void Report(DWORD code, const char *source, int line, const WCHAR *extra, const WCHAR *fileName);
    virtual void AfterReport() {}
    // Keeps the code, reports it and runs the hook.
    virtual void Raise(DWORD code, const char *source, int line, const WCHAR *extra, const WCHAR *fileName);
    DWORD Code() const { return code_; }

private:
    DWORD code_ = FM_ERROR_NONE;
};
// The module's reporter (null outside attach and detach).
ErrorReporter *Reporter();

}  // namespace fontmgr
