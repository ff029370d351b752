// UTF-8 names to UTF-16, with U+FFFD for each maximal ill-formed subpart.
#include "chm/utf8.h"

#include <gtest/gtest.h>

namespace chm {
namespace {

// One case: a label shown on failure, the input bytes and the UTF-16 they must give.
struct Utf8Case {
  const char* what;
  std::string bytes;
  std::u16string expected;
};

TEST(Utf8ToUtf16, ConvertsValidAndReplacesInvalidSequences) {
  // The U+FFFD counts follow the subpart rule: in "\xE0\x80\xAF" the 0x80 is outside E0's
  // second-byte range, so E0 alone is one subpart and 0x80 and 0xAF are one each; "\xE6\x8E" is a
  // valid start cut short, so it gives one.
  const Utf8Case kCases[] = {
      {"empty", "", u""},
      {"ASCII", "/index.htm", u"/index.htm"},
      {"two-byte", "caf\xC3\xA9", u"caf\u00E9"},
      {"three-byte Chinese", "API\xE6\x8E\xA5\xE5\x8F\xA3.htm", u"API\u63A5\u53E3.htm"},
      {"four-byte to a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"two continuation bytes", "\x80\xBF", u"\uFFFD\uFFFD"},
      {"C0 and C1 never lead", "\xC0\xAF\xC1\x81", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5..FF never lead", "\xF5\xFF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated three-byte is one subpart", "\xE6\x8E", u"\uFFFD"},
      {"truncated then ASCII", "\xE6\x8Ex", u"\uFFFDx"},
      {"truncated four-byte then valid", "\xF0\x9F\x98\xC3\xA9", u"\uFFFD\u00E9"},
      {"lead byte followed by a lead byte", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
      {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Utf8Case& c : kCases) {
    // Each failure is labelled with the case's name, and EXPECT_EQ lets the loop go on to later
    // cases.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, Utf8ToUtf16(c.bytes));
  }
}

}  // namespace
}  // namespace chm
