/*
 * Builds the surroundings that door tests run in. DialogueRig configures only a dialogue, while
 * VisitRig writes a config and a caller file into its TempDir, points a Visit at them and runs it
 * on request. The file helpers work on raw bytes, so line ends reach the door as written.
 */
#include "tests/visit_fixture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/visit_end.h"

namespace zantivo {

DialogueRig::DialogueRig(std::string connection, std::string io_mode,
                         int16_t port_index, int64_t start_ms)
    : platform(start_ms) {
  DoorConfig config;
  config.IoMode = io_mode;
  config.PortIndex = port_index;
  config.MinutesAllowed = 1440;  // the time is never short
  CallerInfo caller;
  caller.Connection = connection;
  caller.CallerName = "Jane Doe";
  caller.FirstName = "Jane";
  dialogue.Configure(config, caller);
}

TempDir::TempDir() {
  // pkr.cfg names the caller file by a path of at most 128 characters, so
  // the folder goes under the temp dir only while that leaves room for the
  // file names; under /tmp otherwise.
  constexpr size_t kLongestBase = 128 - sizeof("/zantivo-XXXXXX/caller.txt");
  std::string base = std::filesystem::temp_directory_path().string();
  // The limit comes to 101: the folder and file names take 26 characters and sizeof counts the
  // closing NUL.
  if (base.size() > kLongestBase) base = "/tmp";
  std::string name = base + "/zantivo-XXXXXX";
  // mkdtemp fills in the X's inside `name` itself, so path_ can be set only after the call.
  if (::mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder in " << base;
  }
  path_ = name;
}

TempDir::~TempDir() {
  // Passing an error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string CallerLine(const std::string& connection, const std::string& name,
                       const std::string& first_name) {
  // Each replace overwrites as many characters as it inserts, so the line stays 56 long while the
  // fields fit: connection from offset 10, name from 14, first name from 41.
  std::string line(56, ' ');
  line.replace(10, connection.size(), connection);
  line.replace(14, name.size(), name);
  line.replace(41, first_name.size(), first_name);
  return line + "\r\n";
}

VisitRig::VisitRig(const std::string& name, const std::string& first_name,
                   int minutes, int64_t start_ms,
                   const std::string& connection)
    : platform(start_ms) {
  WriteFile(dir.File("caller.txt"), CallerLine(connection, name, first_name));
  WriteFile(dir.File("pkr.cfg"), dir.File("caller.txt") + "\r\nI\r\n" +
                                     std::to_string(minutes) +
                                     "\r\n1\r\nspare\r\n");
  // The visit is handed the platform, the files and the observer of this rig; being declared last,
  // it is destroyed before them.
  visit = std::make_unique<Visit>(platform, files);
  visit->config_path = dir.File("pkr.cfg");
  visit->ledger.Path = dir.File("pkr.dat");
  visit->observer = &status_record;
}

bool VisitRig::Run() {
  try {
    RunVisit(*visit);
    return true;
  } catch (const VisitEnded&) {
    return false;
  }
}

}  // namespace zantivo
