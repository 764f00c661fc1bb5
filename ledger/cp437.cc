/*
 * Converts text between single CP437 bytes and UTF-8, with one 128-entry table serving both
 * directions. Going out, a high byte indexes the table and the character found is encoded as
 * UTF-8, which cannot fail. Coming back, each sequence is decoded strictly and its character
 * searched for in the table, so the position found gives the byte. The first bad sequence or
 * unmapped character ends that conversion with a reason and no partial text.
 */
#include "ledger/cp437.h"

#include <cstdint>
#include <cstdio>

namespace zantivo {
namespace {

// The characters of bytes 128 to 255.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the longest form needed, since callers pass ASCII or a 16-bit table entry:
// 0x20A7 becomes E2 82 A7. A table entry above 0xFFFF would need a fourth branch.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `text[*at]`, moving past it; nothing for a byte that
// does not begin a well-formed, shortest UTF-8 sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t first = byte(*at);
  int length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2
             : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
  // Checked before any continuation byte is read, so a sequence cut short never reads past the
  // end. `*at` moves only on success.
  if (length == 0 || *at + length > text.size()) return std::nullopt;
  // The shift leaves just the payload bits of the first byte: 0x1F for length 2, 0x0F for 3, 0x07
  // for 4.
  char32_t c = length == 1 ? first : first & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(*at + i) & 0x3F);
  }
  // Indexed by length: C0 A0 decodes to 0x20, below the 0x80 a two-byte form must reach, and is
  // refused.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  *at += length;
  return c;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) {
    // Where char is signed, a high byte would otherwise be negative and pass the ASCII test.
    const uint8_t c = static_cast<uint8_t>(b);
    AppendUtf8(out, c < 0x80 ? c : kHigh[c - 0x80]);
  }
  return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view text, Status* status) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const std::optional<char32_t> c = NextCodePoint(text, &at);
    if (!c) {
      *status =
          Status::Invalid("", "not UTF-8 at byte " + std::to_string(start + 1));
      return std::nullopt;
    }
    if (*c < 0x80) {
      out += static_cast<char>(*c);
      continue;
    }
    size_t high = 0;
    while (high < 128 && kHigh[high] != *c) ++high;
    if (high == 128) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
      *status = Status::Invalid(
          "", "\"" + std::string(text.substr(start, at - start)) + "\" (" +
                  code +
                  ") has no CP437 form, which the ledger keeps names in");
      return std::nullopt;
    }
    // U+00F1 is found at 36, giving byte 0xA4.
    out += static_cast<char>(0x80 + high);
  }
  return out;
}

}  // namespace zantivo
