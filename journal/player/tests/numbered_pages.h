// Numbered pages for the player's print tests: a document whose page N
// carries "Page N" as text and, in each quarter of the page, a mark that
// says N, which quarter it is and which way is up.  Recorded through the
// driver into a journal, played by the player program in a process of its
// own, and the played sides decoded as a printer would print them: the
// marks found on each side tell which pages it carries, where and how
// turned.
//
// A mark is a bar with a row of up to seven dots below it: the dots at
// places 0 to 4 are the bits of N, at places 5 and 6 the bits of the
// quarter (0 top left, 1 top right, 2 bottom left, 3 bottom right).  A
// poster tile shows one quarter of its page, so one mark.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "job_stream.h"
#include "ov910_fixture.h"
#include "pcl/drvesc.h"
#include "pcl_decoder.h"
#include "plat/engine.h"
#include "plat/spooler.h"

extern char **environ;

namespace ptest {

constexpr int kSlots = 7;

// ---------------------------------------------------------------------------
// Drawing.

struct MarkBox {
    LONG left, top, right, bottom;
};

// The boxes of quarter q's mark of page n on a page of `size` pixels.
inline std::vector<MarkBox> MarkBoxes(int n, int q, SIZEL size) {
    const LONG L = std::min(size.cx, size.cy) / 4;
    const LONG qx = (q % 2) ? size.cx * 3 / 4 : size.cx / 4;
    const LONG qy = (q / 2) ? size.cy * 3 / 4 : size.cy / 4;
    const LONG t = L / 10;
    std::vector<MarkBox> boxes;
    boxes.push_back({qx - L / 2, qy - L / 4, qx + L / 2, qy - L / 4 + t});
    const int bits = (n & 31) | (q << 5);
    for (int s = 0; s < kSlots; ++s) {
        if (!(bits >> s & 1)) continue;
        const LONG cx = qx - L / 2 + (2 * s + 1) * L / (2 * kSlots);
        const LONG top = qy + L / 20;
        boxes.push_back({cx - t / 2, top, cx - t / 2 + t, top + t});
    }
    return boxes;
}

// Draws page n: "Page n" near its top and a mark in each quarter.
inline void DrawNumberedPage(plat::PrinterDC &dc, int n, BRUSHOBJ *black, const plat::Font *font) {
    const SIZEL size = dc.surface()->sizlBitmap;
    for (int q = 0; q < 4; ++q)
        for (const MarkBox &b : MarkBoxes(n, q, size)) {
            RECTL r{b.left, b.top, b.right, b.bottom};
            ASSERT_TRUE(dc.BitBlt(nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black, nullptr, 0xF0F0))
                << GetLastError();
        }
    if (font) {
        const std::u16string text = u"Page " + plat::to_u16(std::to_string(n));
        ASSERT_TRUE(dc.TextOut(*font, POINTL{size.cx / 20, size.cy / 20}, text.c_str(), ULONG(text.size()), nullptr, 0,
                               nullptr, black, nullptr, nullptr, R2_COPYPEN))
            << GetLastError();
    }
}

// ---------------------------------------------------------------------------
// Reading a side.

struct Blob {
    LONG x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;  // inclusive
    long long area = 0;
    double sx = 0, sy = 0;
    LONG w() const { return x1 - x0 + 1; }
    LONG h() const { return y1 - y0 + 1; }
    double cx() const { return sx / static_cast<double>(area); }
    double cy() const { return sy / static_cast<double>(area); }
};

// Connected black areas (4-connected), by runs of each row.
inline std::vector<Blob> Components(const pcltest::PclPage &page) {
    struct Run {
        LONG y, x0, x1;
        int label;
    };
    std::vector<int> parent;
    auto find = [&](int a) {
        while (parent[static_cast<size_t>(a)] != a) a = parent[static_cast<size_t>(a)] = parent[static_cast<size_t>(parent[static_cast<size_t>(a)])];
        return a;
    };
    std::vector<Run> runs, prev, cur;
    for (LONG y = 0; y < page.height; ++y) {
        cur.clear();
        size_t next = 0;
        const uint8_t *row = page.bits.data() + static_cast<size_t>(y) * page.stride;
        for (LONG x = 0; x < page.width;) {
            if (!row[x >> 3]) {
                x = pcltest::SkipWhite(row, x >> 3, page.stride) * 8;
                continue;
            }
            if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
                ++x;
                continue;
            }
            LONG e = x;
            while (e < page.width && (row[e >> 3] & (0x80 >> (e & 7)))) ++e;
            Run r{y, x, e - 1, static_cast<int>(parent.size())};
            parent.push_back(r.label);
            // The row above's runs, left to right, that touch this one.
            while (next < prev.size() && prev[next].x1 < r.x0) ++next;
            for (size_t i = next; i < prev.size() && prev[i].x0 <= r.x1; ++i) {
                int a = find(prev[i].label), b = find(r.label);
                if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
            }
            cur.push_back(r);
            x = e;
        }
        runs.insert(runs.end(), cur.begin(), cur.end());
        std::swap(prev, cur);
    }
    std::map<int, Blob> blobs;
    for (const Run &r : runs) {
        Blob &b = blobs[find(r.label)];
        const long long n = r.x1 - r.x0 + 1;
        b.x0 = std::min(b.x0, r.x0);
        b.x1 = std::max(b.x1, r.x1);
        b.y0 = std::min(b.y0, r.y);
        b.y1 = std::max(b.y1, r.y);
        b.area += n;
        b.sx += static_cast<double>(n) * (r.x0 + r.x1) / 2.0;
        b.sy += static_cast<double>(n) * r.y;
    }
    std::vector<Blob> out;
    for (auto &[k, b] : blobs) out.push_back(b);
    return out;
}

struct Mark {
    int number = 0;
    int quarter = 0;
    int turn = 0;  // degrees counter-clockwise: 0, 90, 180 or 270
    double cx = 0, cy = 0;
    double length = 0;  // of the bar, in pixels of the side
};

inline bool Solid(const Blob &b) { return b.area * 10 >= static_cast<long long>(b.w()) * b.h() * 8; }

inline std::vector<Mark> FindMarks(const std::vector<Blob> &blobs) {
    std::vector<Mark> marks;
    for (const Blob &bar : blobs) {
        const double longSide = std::max(bar.w(), bar.h()), thin = std::min(bar.w(), bar.h());
        if (thin < 3 || longSide / thin < 7 || longSide / thin > 14 || !Solid(bar)) continue;
        const bool horizontal = bar.w() > bar.h();
        Mark m;
        m.length = longSide;
        int bits = 0, side = 0;
        for (const Blob &dot : blobs) {
            const double big = std::max(dot.w(), dot.h()), small = std::min(dot.w(), dot.h());
            if (&dot == &bar || small < 2 || big > small * 1.6 || big < thin * 0.6 || big > thin * 1.6 || !Solid(dot))
                continue;
            // Across the bar by about 0.3 of its length, along it within it.
            const double across = horizontal ? dot.cy() - bar.cy() : dot.cx() - bar.cx();
            const double along = horizontal ? dot.cx() - bar.x0 : dot.cy() - bar.y0;
            if (std::fabs(std::fabs(across) - 0.3 * longSide) > 0.1 * longSide || along < 0 || along > longSide)
                continue;
            const int s = across > 0 ? 1 : -1;
            if (side && s != side) continue;
            side = s;
            // The page's own x runs along the bar: +x upright, -x turned by
            // 180, up for 90, down for 270.
            const bool reversed = horizontal ? s < 0 : s > 0;
            int slot = static_cast<int>(along / longSide * kSlots);
            if (reversed) slot = kSlots - 1 - slot;
            bits |= 1 << std::clamp(slot, 0, kSlots - 1);
        }
        if (!side) continue;
        m.turn = horizontal ? (side > 0 ? 0 : 180) : (side > 0 ? 90 : 270);
        m.number = bits & 31;
        m.quarter = bits >> 5;
        // The mark's middle: the bar is 0.15 of its length above it.
        const double shift = 0.15 * longSide;
        m.cx = bar.cx() + (horizontal ? 0 : side * shift);
        m.cy = bar.cy() + (horizontal ? side * shift : 0);
        marks.push_back(m);
    }
    return marks;
}

// A page found on a side: its marks gathered by number.
struct SeenPage {
    int number = 0;
    int turn = 0;
    double cx = 0, cy = 0;  // the middle of its marks
    int quarters = 0;       // bit q: quarter q was seen
    int marks = 0;
    bool oneTurn = true;    // every mark turned alike
};

inline std::vector<SeenPage> PagesOf(const std::vector<Mark> &marks) {
    std::map<int, SeenPage> by;
    for (const Mark &m : marks) {
        SeenPage &p = by[m.number];
        if (p.marks && p.turn != m.turn) p.oneTurn = false;
        p.number = m.number;
        p.turn = m.turn;
        p.cx += m.cx;
        p.cy += m.cy;
        p.quarters |= 1 << m.quarter;
        ++p.marks;
    }
    std::vector<SeenPage> out;
    for (auto &[n, p] : by) {
        p.cx /= p.marks;
        p.cy /= p.marks;
        out.push_back(p);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The player program.

inline std::string DriverFile(const char *name) { return std::string(OV_DRIVER_DIR) + "/" + name; }

// Runs R38eNQ.EXE on a journal as the printer interface library does;
// its exit status, or -1.
inline int RunPlayer(const std::string &journal, const std::vector<std::string> &more = {}) {
    const std::string exe = DriverFile("R38eNQ.EXE");
    std::vector<std::string> args{exe, "-j" + journal, "-l" + DriverFile("R38eNL.DLL")};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ptest
