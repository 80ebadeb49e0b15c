#include "core/json_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"

using namespace karvel;

TEST(JsonText, WritesPythonStyleIndentedText) {
  Json doc = Json::object();
  doc["name"] = "Участок 1";
  doc["values"] = Json::array({1.0, 2.5, 3});
  doc["empty"] = Json::array();
  doc["obj"] = Json::object();
  doc["flag"] = true;
  doc["quote"] = "a\"b\\c\n";
  const std::string expected =
      "{\n"
      "    \"name\": \"Участок 1\",\n"
      "    \"values\": [\n"
      "        1.0,\n"
      "        2.5,\n"
      "        3\n"
      "    ],\n"
      "    \"empty\": [],\n"
      "    \"obj\": {},\n"
      "    \"flag\": true,\n"
      "    \"quote\": \"a\\\"b\\\\c\\n\"\n"
      "}";
  EXPECT_EQ(dump_json_text(doc), expected);
  EXPECT_EQ(dump_json_text(Json::array({1, "x"}), -1), "[1, \"x\"]");
}

TEST(JsonText, KeepsMemberOrderAndNonFiniteWords) {
  const std::string text = "{\"z\": NaN, \"a\": Infinity, \"m\": -Infinity, \"k\": [1e-05, 100.0]}";
  const Json doc = parse_json_text(text);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "k"}));
  EXPECT_TRUE(std::isnan(doc["z"].get<double>()));
  EXPECT_EQ(doc["a"].get<double>(), INFINITY);
  EXPECT_EQ(doc["m"].get<double>(), -INFINITY);
  EXPECT_EQ(dump_json_text(doc, -1), text);
}

TEST(JsonText, ReadsEscapesAndRejectsBrokenText) {
  EXPECT_EQ(parse_json_text("\"\\u0410\\ud83d\\ude00\"").get<std::string>(), "А\xF0\x9F\x98\x80");
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"abc", "01x", "{} x", "[1 2]"})
    EXPECT_THROW(parse_json_text(bad), FileFormatError) << bad;
  // Deep nesting is refused instead of exhausting the stack.
  EXPECT_THROW(parse_json_text(std::string(100000, '[')), FileFormatError);
}
