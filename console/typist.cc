/*
 * Keeps one optional id: attaching fills it when empty, its holder leaving empties it, and
 * succession fills it from the front.
 */
#include "console/typist.h"

namespace zantivo {

bool Typist::Attach(uint64_t id) {
  if (!typist_) typist_ = id;
  return *typist_ == id;
}

void Typist::Leave(uint64_t id) {
  if (typist_ == id) typist_.reset();
}

std::optional<uint64_t> Typist::Succeed(std::span<const uint64_t> attached) {
  if (typist_ || attached.empty()) return std::nullopt;
  typist_ = attached.front();
  return typist_;
}

}  // namespace zantivo
