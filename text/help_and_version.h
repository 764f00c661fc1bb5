#ifndef ZANTIVO_TEXT_HELP_AND_VERSION_H_
#define ZANTIVO_TEXT_HELP_AND_VERSION_H_

#include <optional>
#include <string>
#include <string_view>

// The build gives each program the project's version.
#ifndef ZANTIVO_VERSION
#error "ZANTIVO_VERSION is set by the build"
#endif

namespace zantivo {

// What a program prints for --help (its `help`) or --version (its name and
// the project's version) given as its first argument, for standard output
// and exit code 0; nothing for any other command line.
inline std::optional<std::string> HelpOrVersion(int argc, char** argv,
                                                std::string_view program,
                                                std::string_view help) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--help") return std::string(help);
  if (first == "--version") {
    return std::string(program) + " " + ZANTIVO_VERSION + "\n";
  }
  return std::nullopt;
}

}  // namespace zantivo

#endif  // ZANTIVO_TEXT_HELP_AND_VERSION_H_
