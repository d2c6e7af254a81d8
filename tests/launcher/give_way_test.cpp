// Which window a second start gives way to: the first candidate whose
// process runs at the launcher's own integrity level or above and that
// answered. Under Wine every process runs at one level, so the levels are
// shown here.
#include "launcher/give_way.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t Low = 0x1000, Medium = 0x2000, High = 0x3000, System = 0x4000;

TEST(ChooseRunWindow, OnlyAnAnsweringWindowAtTheLaunchersLevelOrAbove) {
  struct Case {
    const char* what;
    std::uint32_t own;
    std::vector<OtherRunWindow> windows;
    std::size_t chosen;  // windows.size(): none
  };
  const Case cases[] = {
      {"the elevated front end of a run", High, {{High, true}}, 0},
      {"a system process's window", High, {{System, true}}, 0},
      {"a user's program at medium level", High, {{Medium, true}}, 1},
      {"a low-level program", High, {{Low, true}}, 1},
      {"a window that does not answer", High, {{High, false}}, 1},
      {"a process that cannot be queried", High, {{IntegrityUnknown, true}}, 1},
      {"the launcher's own level unknown", IntegrityUnknown, {{High, true}}, 1},
      {"an unelevated launcher and the elevated front end", Medium, {{High, true}}, 0},
      {"an unelevated launcher and a low window", Medium, {{Low, true}}, 1},
      {"no window", High, {}, 0},
      // A squatter listed first does not hide the real run behind it.
      {"a medium squatter, then the front end", High, {{Medium, true}, {High, true}}, 1},
      {"a blocked squatter, then the front end", High, {{High, false}, {High, true}}, 1},
      {"an unqueryable window, then the front end", High, {{IntegrityUnknown, false}, {High, true}}, 1},
      {"two that count: the first", High, {{High, true}, {System, true}}, 0},
      {"none of several", High, {{Medium, true}, {High, false}, {IntegrityUnknown, true}}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseRunWindow(c.own, c.windows.data(), c.windows.size()), c.chosen) << c.what;
  }
}

}  // namespace
