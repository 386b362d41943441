/*
 * Computes a * b / c through 64 bits, rounding halves away from zero and clamping to INT: 7 * 3 /
 * 2 gives 11.
 */
#include <climits>
#include <cstdint>

#include "plat/engine.h"

extern "C" INT EngMulDiv(INT a, INT b, INT c) {
    int64_t p = static_cast<int64_t>(a) * b;
    bool negative = (p < 0) != (c < 0) && p != 0;
    // Division by zero saturates by the product's sign; a zero product gives INT_MAX.
    if (c == 0) return p < 0 ? INT_MIN : INT_MAX;
    // Magnitudes stay below 2^63: |p| <= 2^62 and |c| <= 2^31.
    uint64_t up = p < 0 ? 0 - static_cast<uint64_t>(p) : static_cast<uint64_t>(p);
    uint64_t uc = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    uint64_t q = (up + uc / 2) / uc;
    if (negative) return q > uint64_t{1} << 31 ? INT_MIN : static_cast<INT>(-static_cast<int64_t>(q));
    return q > INT_MAX ? INT_MAX : static_cast<INT>(q);
}
