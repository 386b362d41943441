#include "tile_dither.h"

#include <algorithm>
#include <new>
#include <vector>

namespace tiledither {

uint32_t SpreadRank(int32_t x, int32_t y) {
    // The 16 x 16 recursive order {0, 2; 3, 1}, its finest step weighing
    // most so that neighbouring places lie far apart in it.
    uint32_t v = 0;
    for (int bit = 0; bit < 4; ++bit) {
        const uint32_t xb = (static_cast<uint32_t>(x) >> bit) & 1, yb = (static_cast<uint32_t>(y) >> bit) & 1;
        v = (v << 2) | ((xb ^ yb) << 1 | yb);
    }
    return v;
}

namespace {

// The pixels of a tile that are neither white nor black, gathered into
// features: each the pixels reached from one through neighbours of the
// eight around it, the tile repeating on every side.
class Features {
public:
    Features(int32_t width, int32_t height, uint32_t whole, const uint32_t *dots)
        : width_(width), height_(height), whole_(whole), dots_(dots),
          seen_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {}

    bool Grey(size_t i) const { return dots_[i] > 0 && dots_[i] < whole_; }

    // The feature of grey pixel `start`, when it belongs to none yet;
    // false when it does.
    bool Gather(size_t start, std::vector<uint32_t> &pixels) {
        pixels.clear();
        if (seen_[start] != 0)
            return false;
        seen_[start] = 1;
        pixels.push_back(static_cast<uint32_t>(start));
        for (size_t next = 0; next < pixels.size(); ++next) {
            const int32_t x = static_cast<int32_t>(pixels[next] % static_cast<uint32_t>(width_));
            const int32_t y = static_cast<int32_t>(pixels[next] / static_cast<uint32_t>(width_));
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = (x + dx + width_) % width_, ny = (y + dy + height_) % height_;
                    const size_t n = static_cast<size_t>(ny) * static_cast<size_t>(width_) + static_cast<size_t>(nx);
                    if (seen_[n] == 0 && Grey(n)) {
                        seen_[n] = 1;
                        pixels.push_back(static_cast<uint32_t>(n));
                    }
                }
        }
        return true;
    }

private:
    int32_t width_, height_;
    uint32_t whole_;
    const uint32_t *dots_;
    std::vector<uint8_t> seen_;
};

}  // namespace

bool DitherTile(int32_t width, int32_t height, uint32_t whole, const uint32_t *dots, const uint8_t *natural,
                uint8_t *ink) {
    if (width <= 0 || height <= 0 || whole == 0 || dots == nullptr || natural == nullptr || ink == nullptr ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > (uint64_t{1} << 28))
        return false;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    try {
        Features features(width, height, whole, dots);
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> out(natural, natural + n);
        // The dots owed and not yet given, in `whole`ths of a dot: one dot
        // short of the first.
        uint64_t carry = whole - 1;
        for (size_t start = 0; start < n; ++start) {
            if (!features.Grey(start) || !features.Gather(start, pixels))
                continue;
            uint64_t owed = 0, had = 0;
            for (uint32_t p : pixels) {
                owed += dots[p];
                had += natural[p] != 0 ? 1 : 0;
            }
            carry += owed;
            const uint64_t give = std::min<uint64_t>(carry / whole, pixels.size());
            carry -= std::min(carry, give * whole);
            const uint64_t off = had > give ? had - give : give - had;
            if (16 * off <= give)
                continue;
            // The pixels that turn black first: early in the spread order,
            // and the earlier the darker their shade.
            const auto key = [&](uint32_t p) {
                const int32_t x = static_cast<int32_t>(p % static_cast<uint32_t>(width));
                const int32_t y = static_cast<int32_t>(p / static_cast<uint32_t>(width));
                return 2 * uint64_t{SpreadRank(x, y)} + 1;
            };
            std::stable_sort(pixels.begin(), pixels.end(), [&](uint32_t a, uint32_t b) {
                return key(a) * dots[b] < key(b) * dots[a];
            });
            for (size_t i = 0; i < pixels.size(); ++i)
                out[pixels[i]] = i < give ? 1 : 0;
        }
        std::copy(out.begin(), out.end(), ink);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

}  // namespace tiledither
