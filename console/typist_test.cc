/*
 * Runs each script on a fresh Typist, then checks the final state through both vacant() and
 * Types(), so a case fails when a second id types as well as when the right one does not.
 */
#include "console/typist.h"

#include <gtest/gtest.h>

#include <vector>

namespace zantivo {
namespace {

// Scripts of consoles attaching ('+'), leaving ('-') and the keyboard
// passed on ('>', to the attached in order), and who types after.
TEST(TypistTest, OneConsoleTypesAndTheKeyboardPassesWhenItLeaves) {
  struct Step {
    char what;
    uint64_t id;
    std::vector<uint64_t> attached = {};  // for '>'
  };
  static const struct {
    const char* label;
    std::vector<Step> steps;
    std::optional<uint64_t> types;
  } kCases[] = {
      {"the first to attach", {{'+', 1}, {'+', 2}}, 1},
      {"a watcher leaving changes nothing",
       {{'+', 1}, {'+', 2}, {'-', 2}, {'>', 0, {1}}},
       1},
      {"the first left takes over",
       {{'+', 1}, {'+', 2}, {'+', 3}, {'-', 1}, {'>', 0, {3, 2}}},
       3},
      {"nobody until passed on", {{'+', 1}, {'+', 2}, {'-', 1}}, std::nullopt},
      {"a console attaching while nobody types takes it",
       {{'+', 1}, {'+', 2}, {'-', 1}, {'+', 3}, {'>', 0, {2, 3}}},
       3},
      {"nobody left to pass to",
       {{'+', 1}, {'-', 1}, {'>', 0, {}}},
       std::nullopt},
  };
  for (const auto& c : kCases) {
    Typist typist;
    for (const Step& step : c.steps) {
      if (step.what == '+') typist.Attach(step.id);
      if (step.what == '-') typist.Leave(step.id);
      // The returned id is ignored. Where console 3 attached during the vacancy, Succeed with {2,
      // 3} finds the keyboard taken and leaves 2 watching.
      if (step.what == '>') typist.Succeed(step.attached);
    }
    EXPECT_EQ(typist.vacant(), !c.types) << c.label;
    for (uint64_t id = 1; id <= 3; ++id) {
      // An empty optional equals no id, so a vacant case expects false for all three.
      EXPECT_EQ(typist.Types(id), c.types == id) << c.label << " " << id;
    }
  }
}

}  // namespace
}  // namespace zantivo
