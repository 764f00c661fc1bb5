#ifndef ZANTIVO_CONSOLE_TYPIST_H_
#define ZANTIVO_CONSOLE_TYPIST_H_

#include <cstdint>
#include <optional>
#include <span>

namespace zantivo {

// Which of the attached consoles is the local keyboard: one at a time,
// the others watch. Consoles are named by ids that are never reused.
class Typist {
 public:
  // `id` attaches: it types when no other console does. Whether it types.
  bool Attach(uint64_t id);
  bool Types(uint64_t id) const { return typist_ == id; }
  // `id` has gone: when it typed, nobody types until Succeed.
  void Leave(uint64_t id);
  // When nobody types, the first of `attached` (the consoles still
  // attached, in the order they connected) types from now on; it is
  // returned, to be told so.
  std::optional<uint64_t> Succeed(std::span<const uint64_t> attached);
  bool vacant() const { return !typist_; }

 private:
  std::optional<uint64_t> typist_;
};

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_TYPIST_H_
