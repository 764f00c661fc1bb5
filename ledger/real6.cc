/*
 * Converts between double and the 6-byte format with integer shifts, so the result does not depend
 * on the machine's byte order.
 */
#include "ledger/real6.h"

#include <cmath>

namespace zantivo {
namespace {

constexpr uint64_t kFractionScale = uint64_t{1} << 39;

}  // namespace

Real6 EncodeReal6(double value) {
  Real6 bytes{};
  // Negative zero also ends here, so zero has a single encoding without a sign bit.
  if (value == 0 || std::isnan(value)) return bytes;
  const bool negative = value < 0;
  int exponent2 = 0;
  // |value| = mantissa * 2^exponent2 with mantissa in [0.5, 1).
  const double mantissa = std::frexp(std::fabs(value), &exponent2);
  // Doubling the mantissa brings it to [1, 2), and the leading 1 is dropped. For 5 = 0.625 * 2^3
  // the fraction is 0.25 * 2^39 = 2^37, giving exponent byte 131 and top byte 0x20.
  uint64_t fraction = static_cast<uint64_t>(
      std::nearbyint((2 * mantissa - 1) * static_cast<double>(kFractionScale)));
  // Rounding up can reach a full 1.0, which carries into the exponent.
  if (fraction == kFractionScale) {
    fraction = 0;
    ++exponent2;
  }
  int exponent = exponent2 + 128;
  if (exponent <= 0) return bytes;
  if (exponent > 255 || std::isinf(value)) {
    exponent = 255;
    fraction = kFractionScale - 1;
  }
  bytes[0] = static_cast<uint8_t>(exponent);
  for (int i = 0; i < 4; ++i) {
    bytes[1 + i] = static_cast<uint8_t>(fraction >> (8 * i));
  }
  bytes[5] = static_cast<uint8_t>(((fraction >> 32) & 0x7f) |
                                  (negative ? 0x80 : 0));
  return bytes;
}

double DecodeReal6(const Real6& bytes) {
  if (bytes[0] == 0) return 0;
  uint64_t fraction = bytes[5] & 0x7f;
  // Starts at byte 4, since the lowest fraction byte comes first.
  for (int i = 3; i >= 0; --i) fraction = (fraction << 8) | bytes[1 + i];
  const double magnitude =
      std::ldexp(1 + static_cast<double>(fraction) / kFractionScale,
                 bytes[0] - 129);
  return (bytes[5] & 0x80) ? -magnitude : magnitude;
}

}  // namespace zantivo
