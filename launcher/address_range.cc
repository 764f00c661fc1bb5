/*
 * Turns address text into bytes plus a prefix length, and tests whether a peer falls under such a
 * prefix. ParseAddress serves both the configured range and the peer, so an IPv4-mapped IPv6
 * address becomes plain IPv4 on either side before families are compared.
 */
#include "launcher/address_range.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <string>

namespace zantivo {
namespace {

// The address alone, as a range of its whole length.
std::optional<AddressRange> ParseAddress(std::string_view text) {
  // The longest textual IPv6 form, with an embedded IPv4 tail, has 45 characters.
  if (text.empty() || text.size() > 45) return std::nullopt;
  // inet_pton needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  AddressRange range;
  if (::inet_pton(AF_INET, copy.c_str(), range.bytes.data()) == 1) {
    range.prefix_bits = 32;
    return range;
  }
  if (::inet_pton(AF_INET6, copy.c_str(), range.bytes.data()) == 1) {
    range.v6 = true;
    range.prefix_bits = 128;
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(range.bytes.data(), kMapped, sizeof kMapped) == 0) {
      // ::ffff:a.b.c.d is the IPv4 address on a dual-stack socket.
      std::memmove(range.bytes.data(), range.bytes.data() + 12, 4);
      std::memset(range.bytes.data() + 4, 0, 12);
      range.v6 = false;
      range.prefix_bits = 32;
    }
    return range;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
  const size_t slash = text.find('/');
  std::optional<AddressRange> range = ParseAddress(text.substr(0, slash));
  if (!range || slash == std::string_view::npos) return range;
  const std::string_view bits = text.substr(slash + 1);
  int prefix = -1;
  const auto [end, error] =
      std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() ||
      prefix < 0 || prefix > range->prefix_bits) {
    return std::nullopt;
  }
  range->prefix_bits = prefix;
  return range;
}

bool AddressInRange(std::string_view peer, const AddressRange& range) {
  const std::optional<AddressRange> address = ParseAddress(peer);
  if (!address || address->v6 != range.v6) return false;
  const int whole = range.prefix_bits / 8;
  if (std::memcmp(address->bytes.data(), range.bytes.data(),
                  static_cast<size_t>(whole)) != 0) {
    return false;
  }
  const int rest = range.prefix_bits % 8;
  // Must return before the masked comparison: with a /128 prefix, whole is 16, one past the last
  // byte.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (address->bytes[whole] & mask) == (range.bytes[whole] & mask);
}

}  // namespace zantivo
