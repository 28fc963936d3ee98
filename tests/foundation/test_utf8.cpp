/*
 * Checks platform::IsValidUtf8 against a table of named byte strings, each marked valid or not:
 * the shortest and boundary encodings pass, while over-long forms, surrogates, code points above
 * U+10FFFF, five-byte leads, stray continuations and cut-off sequences fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace {

TEST(Utf8, StrictFormsOnly) {
  const struct {
    const char* what;
    // The bytes are a std::string so a case can hold a NUL, which the ASCII case keeps by giving
    // its length 5, and the last case splits its literal before "a" because a is a hex digit and
    // would extend the \x82 escape.
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ASCII with controls", std::string("a\tb\0\x7f", 5), true},
      {"two bytes, lowest", "\xc2\x80", true},
      {"three bytes, lowest", "\xe0\xa0\x80", true},
      {"four bytes, highest", "\xf4\x8f\xbf\xbf", true},
      {"just below the surrogates", "\xed\x9f\xbf", true},
      {"just above the surrogates", "\xee\x80\x80", true},
      {"over-long two bytes", "\xc1\xbf", false},
      {"over-long three bytes", "\xe0\x9f\xbf", false},
      {"over-long four bytes", "\xf0\x8f\xbf\xbf", false},
      {"first surrogate", "\xed\xa0\x80", false},
      {"last surrogate", "\xed\xbf\xbf", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
      {"stray continuation", "a\x80", false},
      {"cut off at the end", "a\xe2\x82", false},
      {"continuation missing inside", "\xe2\x82" "a", false},
  };
  // The case's name goes into the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.valid) << c.what;
}

}  // namespace
