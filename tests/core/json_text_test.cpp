#include "core/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json_cursor.h"
#include "core/json_writer.h"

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

TEST(JsonText, UnpairedSurrogatesReadAndWriteAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* escaped;
    std::string read;
  } cases[] = {
      {R"("a\ud800b")", "a" + fffd + "b"},
      {R"("\udc00")", fffd},
      {R"("\ud800\u0041")", fffd + "A"},  // a high half before no low half
      {R"("\ud800\ud800\udc00")", fffd + "\xF0\x90\x80\x80"},
      {R"("\ude00\ud83d")", fffd + fffd},  // the halves in the wrong order
  };
  for (const auto& c : cases) {
    const std::string text = parse_json_text(c.escaped).get<std::string>();
    EXPECT_EQ(text, c.read) << c.escaped;
    // What is read is written back as text that reads again to the same.
    EXPECT_EQ(parse_json_text(dump_json_text(Json(text))).get<std::string>(), c.read) << c.escaped;
  }
  // Bytes that are no UTF-8, kept by a stored value, are written as U+FFFD:
  // one for each broken sequence, whole characters around them untouched.
  std::string out;
  append_json_string(out, std::string_view("x\xED\xA0\x80y\xC3z\x80\xD0\x96"));
  EXPECT_EQ(out, "\"x" + fffd + "y" + fffd + "z" + fffd + "\xD0\x96\"");
  out.clear();
  append_json_string(out, QString("n") + QChar(0xD800) + "m");
  EXPECT_EQ(parse_json_text(out).get<std::string>(), "n" + fffd + "m");
}

TEST(JsonText, ObjectsWithManyMembersKeepFirstPlacesAndLastValues) {
  // Past the first few members the repeats are found through an index.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  text += R"("k3": "three", "k30": "thirty", "k39": [], "new": null})";
  const Json doc = parse_json_text(text);
  ASSERT_EQ(doc.size(), 41u);
  auto it = doc.begin();
  for (int i = 0; i < 40; ++i, ++it) EXPECT_EQ(it.key(), "k" + std::to_string(i));
  EXPECT_EQ(it.key(), "new");
  EXPECT_EQ(doc["k3"], "three");
  EXPECT_EQ(doc["k30"], "thirty");
  EXPECT_TRUE(doc["k39"].is_array());
  EXPECT_EQ(doc["k4"], 4);
}

// A number read in place gives the double its parsed value converts to:
// a whole number is an integer first, so "-0" is 0.0 and 2^53 + 1 rounds
// as the integer does. nlohmann's own parser stands for the definition.
TEST(JsonText, NumbersReadInPlaceAreTheParsedValues) {
  auto bits = [](double d) {
    std::uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  for (const std::string text : {"0", "-0", "12", "-12", "0.0", "-0.0", "1.5", "500000.25", "9007199254740993",
                                 "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
                                 "18446744073709551617", "123456789012345678901234567890", "1e3", "2E-3"}) {
    JsonCursor c(text);
    EXPECT_EQ(bits(c.read_number_value().as_double()), bits(nlohmann::json::parse(text).get<double>())) << text;
    EXPECT_EQ(c.position(), text.size()) << text;
  }
  // The words the files may hold, which nlohmann does not read.
  EXPECT_TRUE(std::isnan(JsonCursor("NaN").read_number_value().as_double()));
  EXPECT_EQ(JsonCursor("-Infinity").read_number_value().as_double(), -std::numeric_limits<double>::infinity());
}

// A writer that hands its text to a sink lays out stored values member by
// member; the pieces put together are the text dump_json_text gives the
// same document, and none grows far past the piece size.
TEST(JsonText, AWriterWithASinkGivesTheSameTextInPieces) {
  Json stored = Json::object();
  stored["items"] = Json::array();
  for (int i = 0; i < 300; ++i)
    stored["items"].push_back(Json{{"n", i}, {"v", i * 0.25}, {"t", "ü\"\n"}, {"e", Json::array()}});
  stored["empty"] = Json::object();
  stored["deep"] = Json::array({Json::array({Json::array({1, 2}), Json::object()}), nullptr, true});
  stored["big"] = std::numeric_limits<std::uint64_t>::max();
  stored["words"] = Json::array({std::nan(""), -std::numeric_limits<double>::infinity(), -7, 100.0});
  Json doc = Json::object();
  doc["first"] = 1.5;
  doc["stored"] = stored;
  doc["scalar"] = "x";
  const auto write = [&](JsonTextWriter& w) {
    w.begin_object();
    w.member("first", 1.5);
    w.key("stored");
    w.json(stored);
    w.key("scalar");
    w.json(Json("x"));
    w.end_object();
  };

  std::string whole;
  JsonTextWriter plain(whole);
  write(plain);
  EXPECT_EQ(whole, dump_json_text(doc));

  constexpr std::size_t kPiece = 256;
  std::string buffer;
  std::vector<std::string> pieces;
  JsonTextWriter pieced(
      buffer, 4, [&pieces](std::string_view piece) { pieces.emplace_back(piece); }, kPiece);
  write(pieced);
  pieced.flush();
  EXPECT_TRUE(buffer.empty());
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LT(piece.size(), kPiece + 64);
    joined += piece;
  }
  EXPECT_GT(pieces.size(), whole.size() / (kPiece + 64));
  EXPECT_EQ(joined, whole);
}
