#include <filesystem>

#include "platform/files/text_file.h"
#include "text/printable.h"

namespace zantivo {
namespace {

// The path as the sysop finds it: a relative one is shown from the root,
// since a door started in the wrong folder is the usual reason.
std::string ShownPath(const std::string& path) {
  std::error_code failed;
  std::filesystem::path whole = std::filesystem::absolute(path, failed);
  return BlankControls(failed ? path : whole.string());
}

}  // namespace

std::string CannotReadContext(const std::string& path) {
  return "cannot read " + ShownPath(path);
}

Status CannotRead(const std::string& path, int error) {
  return Status::PosixError(CannotReadContext(path), error);
}

}  // namespace zantivo
