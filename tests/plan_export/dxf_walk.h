#pragma once
// A walk over the group pairs of a written drawing: what a strict reader
// checks of handles and owners, without any DXF library.
#include <gtest/gtest.h>

#include <QByteArray>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace karvel::testing {

struct DxfPair {
  int code;
  std::string value;
};

inline std::vector<DxfPair> dxf_pairs(std::string_view text) {
  std::vector<DxfPair> pairs;
  std::size_t at = 0;
  auto next_line = [&](std::string& out) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    out.assign(text.substr(at, end - at));
    at = end + 1;
    return true;
  };
  std::string code, value;
  while (next_line(code) && next_line(value)) pairs.push_back({std::stoi(code), value});
  return pairs;
}

// Unique handles, owners and references that resolve, $HANDSEED above
// every handle, and 420 (true colour) only where `true_colour_allowed`.
inline void expect_sound_structure(std::string_view text, bool true_colour_allowed) {
  const std::vector<DxfPair> pairs = dxf_pairs(text);
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs.back().value, "EOF");
  std::set<unsigned long long> handles;
  unsigned long long seed = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const DxfPair& p = pairs[i];
    if (p.code == 9 && p.value == "$HANDSEED") seed = std::stoull(pairs[i + 1].value, nullptr, 16);
    if (p.code == 5 || p.code == 105) {
      const bool header_seed = i > 0 && pairs[i - 1].code == 9;
      if (!header_seed) EXPECT_TRUE(handles.insert(std::stoull(p.value, nullptr, 16)).second) << "handle " << p.value;
    }
  }
  ASSERT_FALSE(handles.empty());
  EXPECT_GT(seed, *handles.rbegin());
  int true_colours = 0;
  for (const DxfPair& p : pairs) {
    if (p.code == 330 || p.code == 340 || p.code == 350 || p.code == 390) {
      const unsigned long long h = std::stoull(p.value, nullptr, 16);
      if (!(p.code == 330 && h == 0)) EXPECT_TRUE(handles.count(h)) << "code " << p.code << " -> " << p.value;
    }
    true_colours += p.code == 420;
  }
  if (!true_colour_allowed) EXPECT_EQ(true_colours, 0);
}

}  // namespace karvel::testing
