#include "platform/status.h"

#include <cstring>

namespace zantivo {

Status Status::PosixError(std::string context, int error) {
  return Status(std::move(context), error, "");
}

Status Status::Invalid(std::string context, std::string why) {
  return Status(std::move(context), 0, std::move(why));
}

std::string Status::why() const {
  if (!failed_) return "";
  // A PosixError with no errno (a caller passed errno after it was
  // cleared) still says something.
  if (why_.empty()) return error_ != 0 ? std::strerror(error_) : "failed";
  return why_;
}

std::string Status::ToString() const {
  if (ok()) return "ok";
  if (context_.empty()) return why();
  return context_ + ": " + why();
}

Status Status::Within(std::string_view outer) const {
  if (ok()) return *this;
  Status wider = *this;
  if (outer.empty()) return wider;
  wider.context_ = context_.empty() ? std::string(outer)
                                    : std::string(outer) + ": " + context_;
  return wider;
}

}  // namespace zantivo
