/*
 * Turns the fields of an RLogin opening into an admission or a refusal with one reason. Admit
 * first settles which user field carries the tag, then checks address, secret, name and door in
 * that order and stops at the first failure. Places are a separate question: NoPlaceWhy compares
 * counts supplied by its caller with TotalBound and BoardBound, and Admit does not consult it. An
 * admission points into the BoardsFile, which must outlive it.
 */
#include "launcher/rlogin_admission.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "launcher/address_range.h"
#include "text/printable.h"

namespace zantivo {
namespace {

struct TaggedName {
  std::string tag, name;
};

// "[TAG]name": nothing when `field` is not of that form.
std::optional<TaggedName> SplitTaggedName(std::string_view field) {
  if (field.size() < 2 || field.front() != '[') return std::nullopt;
  const size_t close = field.find(']');
  // The first ']' ends the tag, so "[A]b]c" gives tag "A" and name "b]c". A `close` of 1 is the
  // empty tag "[]" and is turned down; an empty name passes here and is left to NameFault.
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return TaggedName{std::string(field.substr(1, close - 1)),
                    std::string(field.substr(close + 1))};
}

// Why `name` cannot be an account key, or empty.
std::string NameFault(std::string_view name) {
  if (name.empty()) return "the name after the tag is empty";
  if (name.size() > kMaxCallerName) {
    return "the name is " + std::to_string(name.size()) + " bytes, over " +
           std::to_string(kMaxCallerName);
  }
  for (const char c : name) {
    // char may be signed, so 0x85 could be negative without the cast and print as more than two
    // hex digits.
    const auto byte = static_cast<uint8_t>(c);
    if (IsControlByte(byte)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x", byte);
      return std::string("the name holds the control byte ") + hex;
    }
  }
  return "";
}

bool AddressAllowed(const BoardEntry& board, std::string_view peer) {
  for (const std::string& address : board.addresses) {
    const std::optional<AddressRange> range = ParseAddressRange(address);
    // An entry that does not parse is passed over, so it matches no peer, and a board without
    // addresses admits nobody.
    if (range && AddressInRange(peer, *range)) return true;
  }
  return false;
}

}  // namespace

bool SecretsMatch(std::string_view a, std::string_view b) {
  const size_t longest = std::max(a.size(), b.size());
  // The shorter text is padded with zeros below, so the length has to count by itself: "a\0" and
  // "a" would otherwise compare equal.
  unsigned difference = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < longest; ++i) {
    const auto x = static_cast<uint8_t>(i < a.size() ? a[i] : 0);
    const auto y = static_cast<uint8_t>(i < b.size() ? b[i] : 0);
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

Admission Admit(const BoardsFile& file, const RLoginOpening& opening,
                std::string_view peer) {
  Admission refused;
  // The fields in both orders: name first (the client user), then the
  // other way round. The first order whose tag is a board's decides.
  const std::string_view orders[2][2] = {
      {opening.client_user, opening.server_user},
      {opening.server_user, opening.client_user}};
  const BoardEntry* board = nullptr;
  std::optional<TaggedName> tagged;
  std::string_view secret;
  // The first order that names a known board is kept for now; the second replaces it only if its
  // own secret matches. Say ABC's secret is "[XYZ]x" and the fields are "[XYZ]x" and "[ABC]Ann":
  // the first order picks XYZ, then the second finds ABC with the right secret and wins.
  for (const auto& order : orders) {
    std::optional<TaggedName> candidate = SplitTaggedName(order[0]);
    if (!candidate) continue;
    if (!tagged) tagged = candidate;  // for the log, if no board has it
    const BoardEntry* found = FindBoard(file, candidate->tag);
    // A secret that is itself "[TAG]..." must not hide the real name.
    if (found && (!board || SecretsMatch(order[1], found->secret))) {
      board = found;
      tagged = candidate;
      secret = order[1];
    }
  }
  if (!tagged) {
    refused.why = "neither user field is [TAG]name";
    return refused;
  }
  if (!board) {
    // The tag is the caller's text, so the log takes at most 16 bytes of it.
    refused.why = "no board has the tag \"" + tagged->tag.substr(0, 16) + "\"";
    return refused;
  }
  const std::string on = "board " + board->tag + ": ";
  if (!AddressAllowed(*board, peer)) {
    refused.why = on + "the address " + std::string(peer) +
                  " is not one the board calls from";
    return refused;
  }
  if (!SecretsMatch(secret, board->secret)) {
    refused.why = on + "wrong secret";
    return refused;
  }
  if (const std::string fault = NameFault(tagged->name); !fault.empty()) {
    refused.why = on + fault;
    return refused;
  }
  const std::optional<std::string> code =
      DoorCodeOf(SplitTerminal(opening.terminal).type);
  if (code && std::find(file.door_codes.begin(), file.door_codes.end(), *code) ==
                  file.door_codes.end()) {
    refused.why = on + "the terminal type asks for the door \"" +
                  code->substr(0, 32) + "\", which this server does not offer";
    return refused;
  }
  Admission admitted;
  admitted.admitted = true;
  admitted.board = board;
  admitted.name = tagged->name;
  // With no code asked for, the first door listed is the default, so the order of door_codes
  // matters and the list must not be empty.
  admitted.door_code = code ? *code : file.door_codes.front();
  return admitted;
}

int TotalBound(const BoardsFile& file) {
  // Zero or a negative number counts as not given.
  return file.max_callers > 0 ? file.max_callers : kDefaultMaxCallers;
}

int BoardBound(const BoardsFile& file, const BoardEntry& board) {
  if (board.max_callers > 0) return board.max_callers;
  const int boards = static_cast<int>(file.boards.size());
  // Boards with their own callers=N still count in the divisor. With 7 places and 3 boards the
  // share is 2; with 64 places and 100 boards the division gives 0, raised to 1. The inner max
  // keeps a file without boards from dividing by zero.
  return std::max(1, TotalBound(file) / std::max(1, boards));
}

std::string NoPlaceWhy(const BoardsFile& file, const BoardEntry& board,
                       int live_on_board, int live_in_all) {
  // The counts leave out the new caller, hence >=. The total is tested first, so when both bounds
  // are reached the log blames the server.
  if (live_in_all >= TotalBound(file)) {
    return "all " + std::to_string(TotalBound(file)) +
           " places of the server are taken";
  }
  if (live_on_board >= BoardBound(file, board)) {
    return "board " + board.tag + " has all its " +
           std::to_string(BoardBound(file, board)) + " places taken";
  }
  return "";
}

}  // namespace zantivo
