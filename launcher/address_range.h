#ifndef ZANTIVO_LAUNCHER_ADDRESS_RANGE_H_
#define ZANTIVO_LAUNCHER_ADDRESS_RANGE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zantivo {

// An IPv4 or IPv6 address, or a prefix of one: "127.0.0.1", "10.1.0.0/16",
// "::1", "fd00::/8". An address alone is its whole length.
struct AddressRange {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 in the first 4
  int prefix_bits = 0;
};

// Nothing when `text` is neither an address nor ADDRESS/BITS with BITS at
// most the address's length.
std::optional<AddressRange> ParseAddressRange(std::string_view text);

// True when the address `peer` (as inet_ntop writes it) lies in `range`.
// An IPv4 caller reaching a dual-stack socket is seen as ::ffff:a.b.c.d:
// that is the IPv4 address a.b.c.d here.
bool AddressInRange(std::string_view peer, const AddressRange& range);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_ADDRESS_RANGE_H_
