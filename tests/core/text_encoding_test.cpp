/*
 * Runs is_valid_utf8 over a table of byte strings with their expected verdicts; each failing case
 * prints its bytes, so a wrong verdict names its input.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

using namespace karvel;

TEST(TextEncoding, Utf8CheckRefusesMalformedSequences) {
  const struct {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"plain ascii text", true},
      {"Ёлка 中文 \xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xD0", false},
      {"abc\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}
