// A small PNG writer for pictures the tests make: 8-bit RGB, the image
// data in stored (uncompressed) deflate blocks.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wmtest {

// Passing an earlier result as crc continues it over the next bytes: the inversions at both ends
// cancel between calls.
inline uint32_t Crc32(const uint8_t *p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// pixels: width x height values 0x00RRGGBB (a 32-bit DIB's layout), top row first.
inline bool WritePng(const std::string &path, const uint32_t *pixels, int32_t width, int32_t height) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int32_t y = 0; y < height; ++y) {
        // Each row starts with filter type 0, meaning unfiltered samples; it is the 1 in the
        // reserve above.
        raw.push_back(0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        // Reducing at every byte keeps both sums below 65521, so neither can overflow.
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes: 70000 bytes make a block of 65535 and a final one
    // of 4465. With no pixel data the loop still runs once, for the empty final block the stream
    // needs.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        // The length's complement follows it, low byte first: 300 gives 2C 01 D3 FE.
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
        if (n == 0) break;
    }
    const uint32_t adler = (b << 16) | a;
    // The checksum covers the raw rows, not the block headers, and goes high byte first, unlike
    // the block lengths.
    for (int s = 24; s >= 0; s -= 8) z.push_back(static_cast<uint8_t>(adler >> s));

    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::vector<uint8_t> &v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
    };
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        std::vector<uint8_t> c;
        u32(c, static_cast<uint32_t>(data.size()));
        c.insert(c.end(), type, type + 4);
        c.insert(c.end(), data.begin(), data.end());
        // The CRC covers type and data but skips the four length bytes.
        u32(c, Crc32(c.data() + 4, c.size() - 4));
        f.write(reinterpret_cast<const char *>(c.data()), static_cast<std::streamsize>(c.size()));
    };
    f.write("\x89PNG\r\n\x1a\n", 8);
    std::vector<uint8_t> ihdr;
    u32(ihdr, static_cast<uint32_t>(width));
    u32(ihdr, static_cast<uint32_t>(height));
    // 8 bits per sample, colour type 2 (RGB), then default compression and filtering, no
    // interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    // If the file could not be opened, the writes above did nothing and this gives false.
    return static_cast<bool>(f);
}

}  // namespace wmtest
