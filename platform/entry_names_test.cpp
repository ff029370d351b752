// The two platforms' rules for names that denote a new entry.
#include "platform/entry_names.h"

#include <gtest/gtest.h>

namespace {

TEST(EntryNames, EachPlatformsRules) {
  struct Case {
    const char* name;
    bool posix;
    bool windows;
  };
  // Each case is a name with the expected answer on POSIX and on Windows; "COM10" stays a new
  // entry because numbered devices are only four letters long, and "CONIN" because only the whole
  // word CONIN$ is a device.
  const Case kCases[] = {
      {"plain", true, true},      {"", false, false},         {".", false, false},
      {"..", false, false},       {"...", true, false},       {". .", true, false},
      {" ", true, false},         {"x.", true, true},         {".hidden", true, true},
      {"C:evil", true, false},    {"a:b", true, false},       {"what?", true, true},
      {"CON", true, false},       {"nul.txt", true, false},   {"Aux", true, false},
      {"prn .x", true, false},    {"com1", true, false},      {"LPT9.doc", true, false},
      {"CONS", true, true},       {"nul_", true, true},       {"com0", true, true},
      {"LPT", true, true},        {"xnul", true, true},       {"COM10", true, true},
      {"CONOUT$", true, false},   {"conin$.txt", true, false}, {"CONIN", true, true},
  };
  for (const Case& c : kCases) {
    // Names the case in any failure, since one test checks them all.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.posix, DenotesNewEntryOnPosix(c.name));
    EXPECT_EQ(c.windows, DenotesNewEntryOnWindows(c.name));
  }
}

}  // namespace
