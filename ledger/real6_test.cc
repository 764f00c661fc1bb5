/*
 * Pins the 6-byte format from both sides: fixed byte patterns, exact round trips of whole amounts,
 * and the limits where values clamp or become 0.
 */
#include "ledger/real6.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zantivo {
namespace {

TEST(Real6Test, KnownEncodings) {
  // For -300 = -1.171875 * 2^8 the exponent byte is 8 + 129 = 0x89, and the top byte is 0.171875 *
  // 128 = 0x16 with the sign bit 0x80 added: 0x96.
  static const struct {
    double value;
    Real6 bytes;
  } kCases[] = {
      {0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {5, {0x83, 0x00, 0x00, 0x00, 0x00, 0x20}},
      {1000, {0x8A, 0x00, 0x00, 0x00, 0x00, 0x7A}},
      {10000, {0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C}},
      {-300, {0x89, 0x00, 0x00, 0x00, 0x00, 0x96}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EncodeReal6(c.value), c.bytes) << c.value;
    EXPECT_EQ(DecodeReal6(c.bytes), c.value) << c.value;
  }
}

TEST(Real6Test, WholeAmountsRoundTripExactly) {
  for (int amount = -100000; amount <= 100000; ++amount) {
    ASSERT_EQ(DecodeReal6(EncodeReal6(amount)), amount);
  }
  // 2^40 - 1 needs the hidden bit and all 39 fraction bits; 2^40 is a power of two and needs none
  // of them.
  const double two_40 = std::ldexp(1.0, 40);
  for (double amount : {two_40 - 1, two_40, -two_40, two_40 - 12345}) {
    EXPECT_EQ(DecodeReal6(EncodeReal6(amount)), amount) << amount;
  }
}

TEST(Real6Test, AnyBytesDecodeToAFiniteNumber) {
  EXPECT_EQ(DecodeReal6({0x00, 0xff, 0xff, 0xff, 0xff, 0xff}), 0);
  // The largest exponent gives just under 2^127, far inside a double's range.
  EXPECT_TRUE(std::isfinite(DecodeReal6({0xff, 0xff, 0xff, 0xff, 0xff, 0xff})));
  EXPECT_TRUE(std::isfinite(DecodeReal6({0x01, 0, 0, 0, 0, 0x80})));
  // Out-of-range values clamp instead of wrapping.
  EXPECT_EQ(EncodeReal6(1e300)[0], 0xff);
  EXPECT_EQ(EncodeReal6(1e-300), Real6{});
  EXPECT_EQ(EncodeReal6(std::nan("")), Real6{});
}

}  // namespace
}  // namespace zantivo
