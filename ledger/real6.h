#ifndef ZANTIVO_LEDGER_REAL6_H_
#define ZANTIVO_LEDGER_REAL6_H_

#include <array>
#include <cstdint>

namespace zantivo {

// The ledger's 6-byte floating-point number: byte 0 the exponent biased by
// 129 (0 means zero), bytes 1..5 a 39-bit fraction with a hidden leading 1,
// least significant byte first, and the sign in the top bit of byte 5.
// Whole dollars up to 2^40 are exact.
using Real6 = std::array<uint8_t, 6>;

// Rounds to the nearest representable value; zero, NaN and amounts too
// small to hold encode as 0, amounts too large as the largest magnitude.
Real6 EncodeReal6(double value);

// Any six bytes decode to a finite number.
double DecodeReal6(const Real6& bytes);

}  // namespace zantivo

#endif  // ZANTIVO_LEDGER_REAL6_H_
