// A tile dithered as a whole: each feature of grey pixels prints its
// shade's share of dots, thin or broad, and broad ones keep their
// dither's own dots.

#include "tile_dither.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kWhole = 256;  // a 16 x 16 dither cell's pixels

// A tile of `size` x `size` pixels whose pixel (x, y) owes `owed(x, y)`
// dots of kWhole, its natural bits those of an ordered dither (the spread
// order itself) of that share.
struct Tile {
    int32_t size;
    std::vector<uint32_t> dots;
    std::vector<uint8_t> natural, ink;

    Tile(int32_t n, const std::function<uint32_t(int32_t, int32_t)> &owed)
        : size(n), dots(static_cast<size_t>(n * n)), natural(dots.size()), ink(dots.size(), 2) {
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x) {
                const size_t i = static_cast<size_t>(y * n + x);
                dots[i] = owed(x, y);
                natural[i] = tiledither::SpreadRank(x, y) < dots[i] ? 1 : 0;
            }
    }
    bool Dither() { return tiledither::DitherTile(size, size, kWhole, dots.data(), natural.data(), ink.data()); }
    // Ink and owed dots where `where` holds.
    double Inked(const std::function<bool(int32_t, int32_t)> &where) const {
        double n = 0;
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                if (where(x, y)) n += ink[static_cast<size_t>(y * size + x)];
        return n;
    }
    double Owed(const std::function<bool(int32_t, int32_t)> &where) const {
        double n = 0;
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                if (where(x, y)) n += static_cast<double>(dots[static_cast<size_t>(y * size + x)]) / kWhole;
        return n;
    }
};

// Thin lines of pale and mid greys, lone pale pixels and a checker print
// their share of dots within one, a pale feature never none; broad areas
// and black and white keep their natural bits.
TEST(TileDither, FeaturesTakeTheirShareOfDots) {
    struct Case {
        std::string name;
        std::function<uint32_t(int32_t, int32_t)> owed;
    };
    const auto lines = [](uint32_t dots, int32_t apart, bool down) {
        return [=](int32_t x, int32_t y) { return (down ? x : y) % apart == 0 ? dots : 0u; };
    };
    const Case cases[] = {
        {"pale lines down", lines(35, 4, true)},
        {"pale lines across", lines(55, 4, false)},
        {"mid-grey lines down", lines(128, 8, true)},
        {"the palest lines across", lines(2, 8, false)},
        {"a pale checker", [](int32_t x, int32_t y) { return (x + y) % 2 == 0 ? 35u : 0u; }},
        {"a pale diagonal", [](int32_t x, int32_t y) { return (x + 3 * 32 - y) % 8 == 0 ? 20u : 0u; }},
        {"lone pale pixels", [](int32_t x, int32_t y) { return x % 8 == 3 && y % 8 == 5 ? 10u : 0u; }},
    };
    for (const Case &c : cases) {
        Tile t(32, c.owed);
        ASSERT_TRUE(t.Dither()) << c.name;
        const auto grey = [&](int32_t x, int32_t y) { return t.dots[static_cast<size_t>(y * 32 + x)] > 0; };
        const double owed = t.Owed(grey), inked = t.Inked(grey);
        EXPECT_NEAR(inked, owed, 1.0 + owed / 16) << c.name;
        EXPECT_GE(inked, 1) << c.name;
        EXPECT_EQ(t.Inked([&](int32_t x, int32_t y) { return !grey(x, y); }), 0) << c.name;
        // The lines' dots spread along each of them.
        if (c.name == "pale lines down") {
            for (int32_t x = 0; x < 32; x += 4)
                EXPECT_NEAR(t.Inked([&](int32_t px, int32_t) { return px == x; }), 32 * 35.0 / kWhole, 1.0)
                    << c.name << ", line " << x;
        }
    }

    // A broad grey, a black bar and white keep their natural bits.
    Tile broad(32, [](int32_t, int32_t y) { return y < 4 ? kWhole : (y < 8 ? 0u : 77u); });
    ASSERT_TRUE(broad.Dither());
    EXPECT_EQ(broad.ink, broad.natural);
}

TEST(TileDither, RefusesSizesOutOfRange) {
    uint32_t dots = 1;
    uint8_t natural = 0, ink = 7;
    EXPECT_FALSE(tiledither::DitherTile(0, 1, kWhole, &dots, &natural, &ink));
    EXPECT_FALSE(tiledither::DitherTile(1, -1, kWhole, &dots, &natural, &ink));
    EXPECT_FALSE(tiledither::DitherTile(1, 1, 0, &dots, &natural, &ink));
    EXPECT_FALSE(tiledither::DitherTile(1 << 15, 1 << 15, kWhole, &dots, &natural, &ink));
    EXPECT_EQ(ink, 7);
    EXPECT_TRUE(tiledither::DitherTile(1, 1, kWhole, &dots, &natural, &ink));
    EXPECT_EQ(ink, 1);
}

}  // namespace
