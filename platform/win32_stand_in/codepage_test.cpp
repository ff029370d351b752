// The ANSI code page of the POSIX stand-in: Windows-1252 both ways, and the
// platform's results for sizes, bad arguments and unmappable characters.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32_stand_in/kernel32.h"

namespace {

// The wide buffer is exactly one unit per byte, and the count is explicit, so no terminator is
// added unless the bytes hold one. The expectation checks that every byte was converted.
std::u16string ToWide(const std::string& bytes) {
  std::u16string wide(bytes.size(), u'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                              static_cast<int>(wide.size()));
  EXPECT_EQ(static_cast<int>(bytes.size()), n);
  return wide;
}

TEST(CodePageTest, BytesMapToTheirCharacters) {
  struct Case {
    unsigned char byte;
    char16_t wide;
  };
  // The cases cover the ASCII ends, the 0x80-0x9F table including three of the five undefined
  // bytes (0x81, 0x8D, 0x9D), and the identity range 0xA0-0xFF.
  const Case kCases[] = {
      {0x01, 0x0001}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
      {0x82, 0x201A}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
      {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9},
      {0xFF, 0x00FF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    std::u16string wide = ToWide(std::string(1, static_cast<char>(c.byte)));
    EXPECT_EQ(c.wide, wide[0]);
  }
}

// Bytes 1 to 255 plus an explicit terminator make 256 units. used_default starts TRUE, so the test
// sees WideCharToMultiByte reset it to FALSE.
TEST(CodePageTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = ToWide(all + '\0');
  std::string back(wide.size(), 'x');
  BOOL used_default = TRUE;
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), back.data(),
                              static_cast<int>(back.size()), nullptr, &used_default);
  EXPECT_EQ(256, n);
  EXPECT_EQ(all + '\0', back);
  EXPECT_FALSE(used_default);
}

// What the platform answers, as observed under Wine (conformance/).
TEST(CodePageTest, CharactersOutsideTheTableTakeTheBestFitOrTheDefault) {
  struct Case {
    char16_t wide;
    char byte;
    bool used_default;
  };
  // U+0080 has no byte of its own, because byte 0x80 is the euro sign. It is also absent from the
  // best-fit table, so it falls to '?' and sets used_default, unlike U+0081.
  const Case kCases[] = {
      {0x0100, 'A', false}, {0x0101, 'a', false}, {0x0141, 'L', false}, {0x0192, '\x83', false},
      {0x2019, '\x92', false}, {0x03A9, 'O', false}, {0xFF21, 'A', false}, {0x0080, '?', true},
      {0x4E2D, '?', true},  {0xD83D, '?', true},  {0xFFFD, '?', true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.wide));
    const char16_t wide[] = {c.wide, 0};
    char out[2] = {0, 0};
    // used_default starts at the opposite of the expected answer, so a call that left it untouched
    // fails.
    BOOL used_default = !c.used_default;
    // With -1 the terminator is converted and counted: one character plus the terminator is 2.
    EXPECT_EQ(2, WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 2, nullptr, &used_default));
    EXPECT_EQ(c.byte, out[0]);
    EXPECT_EQ(c.used_default, used_default != FALSE);
  }

  // A surrogate pair is two units without a best fit; a default character
  // given by the caller replaces '?'.
  const char16_t wide[] = {u'a', 0x0100, 0x4E2D, 0xD83D, 0xDE00, u'z', 0};
  // There are seven bytes: six characters and the terminator. U+4E2D and each half of the
  // surrogate pair become a default byte, which gives the three '?'.
  char out[7];
  BOOL used_default = FALSE;
  EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 7, nullptr, &used_default));
  EXPECT_STREQ("aA???z", out);
  EXPECT_TRUE(used_default);
  // A null lpUsedDefaultChar is accepted; only the given default byte changes.
  EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 7, "#", nullptr));
  EXPECT_STREQ("aA###z", out);
}

TEST(CodePageTest, SizesAndFailures) {
  const char16_t wide[] = u"abc";
  char out[4];
  // -1 counts the terminator; a zero-sized buffer asks for the count.
  EXPECT_EQ(4, WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0));
  // With an explicit count of 3 no terminator is counted. Code page 1252 is accepted as CP_ACP.
  EXPECT_EQ(3, MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0));

  SetLastError(0);
  // Three bytes is one short of the four that -1 counts, so nothing is written and the call
  // returns 0.
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 3, nullptr, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  char16_t small[3];
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 3));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());

  SetLastError(0);
  // A zero byte count is an invalid parameter. A zero output size instead asks for the count.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", 0, small, 3));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  SetLastError(0);
  // Any code page other than CP_ACP or 1252 is rejected as a parameter, not as a flag.
  EXPECT_EQ(0, MultiByteToWideChar(65001 + 1000, 0, "abc", -1, small, 3));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  SetLastError(0);
  // Any nonzero flag fails, but only after the parameter checks pass.
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0x400, wide, -1, out, 4, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_FLAGS, GetLastError());
}

}  // namespace
