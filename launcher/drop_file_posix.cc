/*
 * Joins the drop-file parsing and choosing rules to the POSIX disk: a folder is listed to pick a
 * drop file, and a file's text is read and parsed, with failures returned as nullopt plus a
 * Status.
 */
#include "launcher/drop_file.h"

#include <filesystem>

#include "platform/files/file_system_posix.h"

namespace zantivo {

std::optional<std::string> ReadDropText(const std::string& path,
                                        Status* status) {
  return PosixFileSystem().ReadTextStart(path, kLongestDropFile, status);
}

std::optional<DropInfo> ReadDropFile(const std::string& path, Status* status) {
  const std::optional<std::string> text = ReadDropText(path, status);
  if (!text) return std::nullopt;
  // The path goes along with the text because DORINFO gives its node in the file name only.
  return ParseDropFile(path, *text, status);
}

std::optional<std::vector<std::string>> ListFolder(const std::string& folder,
                                                   Status* status) {
  std::error_code failed;
  std::vector<std::string> names;
  std::filesystem::directory_iterator entries(folder, failed);
  for (; !failed && entries != std::filesystem::directory_iterator();
       entries.increment(failed)) {
    names.push_back(entries->path().filename().string());
  }
  // An error also ends the loop, so only `failed` tells a broken listing from a complete one;
  // names gathered before it are dropped.
  if (failed) {
    if (status) *status = Status::PosixError("", failed.value());
    return std::nullopt;
  }
  return names;
}

std::optional<std::string> FindDropFile(const std::string& folder,
                                        Status* status) {
  Status listing;
  std::optional<std::vector<std::string>> names = ListFolder(folder, &listing);
  if (!names) {
    // If the absolute path cannot be had, the message shows the folder as given.
    std::error_code unknown;
    std::filesystem::path whole = std::filesystem::absolute(folder, unknown);
    const std::string shown = unknown ? folder : whole.string();
    if (status) *status = CannotSearch(shown, listing);
    return std::nullopt;
  }
  return ChooseDropFile(folder, std::move(*names), status);
}

}  // namespace zantivo
