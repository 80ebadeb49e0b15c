// Survey text lines with letters outside ASCII: the pieces must split only at
// white space, commas and semicolons, whatever bytes the letters are made of,
// in UTF-8 files and in Windows-1251 files alike.
#include <gtest/gtest.h>

#include <QString>
#include <QVector>
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/text_encoding.h"
#include "project_io/point_text_parser.h"

using namespace karvel;

namespace {

struct Line {
  std::string utf8;  // the line
  bool in_cp1251;    // whether Windows-1251 can write it
  std::string name;  // expected pieces; an empty name means no point
  double north = 0, east = 0, height = 0;
  std::string annotation;
};

std::string utf8_of(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

// The Windows-1251 bytes of text made of ASCII, Russian letters and quotes.
std::string cp1251_of(const std::string& utf8) {
  static const std::pair<char32_t, char> kOthers[] = {{U'Ё', '\xA8'}, {U'ё', '\xB8'}, {U'“', '\x93'},
                                                      {U'”', '\x94'}, {U'«', '\xAB'}, {U'»', '\xBB'}};
  std::string out;
  for (const uint c : QString::fromStdString(utf8).toUcs4()) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= U'А' && c <= U'я') {
      out += static_cast<char>(0xC0 + (c - U'А'));
    } else {
      const auto* other = std::find_if(std::begin(kOthers), std::end(kOthers), [&](auto& o) { return o.first == c; });
      if (other == std::end(kOthers))
        ADD_FAILURE() << "not in Windows-1251: " << utf8;
      else
        out += other->second;
    }
  }
  return out;
}

std::vector<char32_t> russian_letters() {
  std::vector<char32_t> letters;
  for (char32_t c = U'А'; c <= U'я'; ++c) letters.push_back(c);
  letters.push_back(U'Ё');
  letters.push_back(U'ё');
  return letters;
}

// Every letter, both cases, directly before every ASCII punctuation mark, in the
// name and in the annotation.
std::vector<Line> letter_before_punctuation_lines() {
  std::vector<Line> lines;
  for (char32_t letter : russian_letters()) {
    for (char mark = '!'; mark <= '~'; ++mark) {
      if ((mark >= '0' && mark <= '9') || (mark >= 'A' && mark <= 'Z') || (mark >= 'a' && mark <= 'z')) continue;
      const std::string l = utf8_of(letter);
      Line line;
      line.utf8 = l + mark + "1 100.5 200.25 50 " + l + mark + l;
      line.in_cp1251 = true;
      if (mark == ',' || mark == ';') {
        // A separator: every value moves one piece on.
        line.name = l;
        line.north = 1, line.east = 100.5, line.height = 200.25, line.annotation = "50";
      } else {
        line.name = l + mark + "1";
        line.north = 100.5, line.east = 200.25, line.height = 50, line.annotation = l + mark + l;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<Line> other_lines() {
  const std::string emoji20 = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "🏠";
    return s;
  }();
  return {
      {"Репер_1 100 200 50 репер_грунтовый", true, "Репер_1", 100, 200, 50, "репер_грунтовый"},
      {"ТE 1 2 3 тE", true, "ТE", 1, 2, 3, "тE"},
      {"倉庫 1 2 3 倉_A", false, "倉庫", 1, 2, 3, "倉_A"},
      {"測點\u30001\u30002\u30003", false, "測點", 1, 2, 3, ""},
      {"“A6” 1 2 3 «верх»", true, "“A6”", 1, 2, 3, "«верх»"},
      {"A\u200BB 1 2 3 \u200C\u200D", false, "A\u200BB", 1, 2, 3, "\u200C\u200D"},
      {"📍1 1 2 3 🏠_дом", false, "📍1", 1, 2, 3, "🏠_дом"},
      {"P 1 2 3 " + emoji20 + "🏠🏠", false, "P", 1, 2, 3, emoji20},
      // Numbers that are not finite place no point.
      {"N1 nan 2 3", true, "", 0, 0, 0, ""},
      {"N2 1 inf 3", true, "", 0, 0, 0, ""},
      {"N3 1 2 -Infinity", true, "", 0, 0, 0, ""},
      {"N4 NaN 2 3", true, "", 0, 0, 0, ""},
      {"N5 1 1e999 3", true, "", 0, 0, 0, ""},
  };
}

void expect_parsed(const std::string& text, const std::vector<Line>& lines, const char* where) {
  std::vector<const Line*> wanted;
  for (const Line& line : lines)
    if (!line.name.empty()) wanted.push_back(&line);
  // Names in a heap block each, and names kept in a pool.
  NamePool pool;
  for (NamePool* names : {static_cast<NamePool*>(nullptr), &pool}) {
    const std::vector<Point> got = parse_points_from_text(text, names);
    ASSERT_EQ(got.size(), wanted.size()) << where;
    for (size_t i = 0; i < wanted.size(); ++i) {
      const Line& w = *wanted[i];
      EXPECT_EQ(got[i].name, QString::fromStdString(w.name)) << where << ": " << w.utf8;
      EXPECT_EQ(got[i].north, w.north) << where << ": " << w.utf8;
      EXPECT_EQ(got[i].east, w.east) << where << ": " << w.utf8;
      EXPECT_EQ(got[i].height, w.height) << where << ": " << w.utf8;
      EXPECT_EQ(got[i].annotation, QString::fromStdString(w.annotation)) << where << ": " << w.utf8;
    }
  }
}

}  // namespace

TEST(TxtCharacters, LettersOfEveryScriptStayInsideTheirPiece) {
  std::vector<Line> lines = letter_before_punctuation_lines();
  for (Line& line : other_lines()) lines.push_back(line);

  std::string utf8;
  for (const Line& line : lines) utf8 += line.utf8 + "\n";
  ::testing::internal::CaptureStdout();
  expect_parsed(utf8, lines, "UTF-8");
  ::testing::internal::GetCapturedStdout();

  // The Windows-1251 file holds the lines that code page can write.
  std::vector<Line> cp1251_lines;
  std::string cp1251;
  for (const Line& line : lines) {
    if (!line.in_cp1251) continue;
    cp1251 += cp1251_of(line.utf8) + "\r\n";
    cp1251_lines.push_back(line);
  }
  ::testing::internal::CaptureStdout();
  expect_parsed(decode_survey_text(cp1251), cp1251_lines, "Windows-1251");
  ::testing::internal::GetCapturedStdout();
}

TEST(TxtCharacters, NonFiniteValuesAreWarnedLikeOtherBadNumbers) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(parse_points_from_text("A nan 2 3\nB 1 -inf 3\nC 1 2 1e400").empty());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Warning: Invalid line 1: A nan 2 3 - could not convert string to float: 'nan'\n"
            "Warning: Invalid line 2: B 1 -inf 3 - could not convert string to float: '-inf'\n"
            "Warning: Invalid line 3: C 1 2 1e400 - could not convert string to float: '1e400'\n");
}
