// The reader of dialog and menu templates, shared by the base library
// (dialog templates) and the window system (menus).
#pragma once

#include <cstring>
#include <string>

#include "plat/types.h"

namespace plat {

// Bounded reading of a dialog or menu template: a read past the end
// fails and every later one with it.
class TemplateReader {
public:
    TemplateReader(const BYTE *p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    void align4() { pos_ = (pos_ + 3) & ~size_t(3); }
    template <typename T> T get() {
        T v{};
        if (!ok_ || pos_ > n_ || n_ - pos_ < sizeof(T)) {
            ok_ = false;
            return v;
        }
        std::memcpy(&v, p_ + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    std::u16string str() {
        std::u16string s;
        for (;;) {
            WCHAR c = get<WCHAR>();
            if (!ok_ || c == 0) return s;
            if (s.size() > 4096) {
                ok_ = false;
                return s;
            }
            s.push_back(c);
        }
    }
    // A string or 0xFFFF and an ordinal.
    void str_or_ord(std::u16string &s, WORD &ord) {
        WORD first = get<WORD>();
        if (!ok_ || first == 0) return;
        if (first == 0xFFFF) {
            ord = get<WORD>();
            return;
        }
        pos_ -= 2;
        s = str();
    }
    void skip(size_t n) {
        if (pos_ > n_ || n_ - pos_ < n) ok_ = false;
        else pos_ += n;
    }

private:
    const BYTE *p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace plat
