#pragma once
// A pull reader over JSON text: walks a document in place, value by value,
// without building a tree. Large documents (a project with hundreds of
// thousands of triangles) are read straight into records this way; the tree
// reader of json_text.h is built on it too, so both accept the same text:
// standard JSON plus the words NaN, Infinity and -Infinity.
//
// Text inside strings must be UTF-8. Every malformed input throws FileFormatError naming the byte position.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvel {

class JsonCursor {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  // A number as it stands in the text: its characters and whether it has a
  // fraction or an exponent (NaN and the infinities count as fractional).
  struct NumberToken {
    std::string_view text;
    bool is_float = false;
  };

  // A number as the tree reader keeps it: a whole number as an integer
  // while it fits one of the two integer forms, else as a double.
  struct NumberValue {
    enum class Form { signed_integer, unsigned_integer, floating };
    Form form = Form::floating;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0.0;
    // The value as a double, as the tree's value converts (so "-0" is 0.0).
    double as_double() const {
      return form == Form::signed_integer     ? static_cast<double>(i)
             : form == Form::unsigned_integer ? static_cast<double>(u)
                                              : d;
    }
  };

  explicit JsonCursor(std::string_view text) : s_(text) {}

  // The kind of the next value; blanks before it are skipped.
  Kind peek();

  // Objects: begin_object(), then `while (next_member(key)) { read the value }`.
  void begin_object();
  bool next_member(std::string& key);
  // Arrays: begin_array(), then `while (next_item()) { read the value }`.
  void begin_array();
  bool next_item();

  NumberToken read_number_token();
  double read_number();  // the value of a number, NaN and the infinities included
  NumberValue read_number_value();
  std::string read_string();
  bool read_bool();
  void read_null();

  // Skips one value, checking it as thoroughly as reading it would.
  void skip_value();
  // Skips one value and returns its text.
  std::string_view raw_value();

  // After the last value: only blanks may follow.
  void expect_end();

  size_t position() const { return pos_; }
  std::string_view text() const { return s_; }
  // A copy of this cursor, which is reading a list, standing at `pos` as if
  // the list's first item began there: a later part of a long list can be
  // read on another thread. Whether an item really begins at `pos` is for
  // the caller to confirm (a reading of the items before it stops there).
  JsonCursor item_at(size_t pos) const;
  [[noreturn]] void fail(const char* what) const;

 private:
  static constexpr int kMaxDepth = 512;

  void skip_ws();
  void skip_blank_run();
  bool consume(std::string_view word);
  void expect(char c, const char* what);
  void open_container(char c);
  bool next_in_container(char close, const char* what);
  uint32_t hex4();
  // Advances over string bytes up to a quote, a backslash or a control
  // character, checking that the text is UTF-8.
  void scan_plain_string_bytes();
  void skip_in(int depth);

  std::string_view s_;
  size_t pos_ = 0;
  // One flag per open container: whether it has no item read yet.
  std::vector<bool> first_;
};

// The members `names` of the object whose text is `object`, each the text
// of its last occurrence (a repeated name keeps its last value, as the tree
// reader does); absent ones are empty. For a reader that walks a checked
// document in place and reads a few members of each record.
template <std::size_t N>
std::array<std::string_view, N> json_members(std::string_view object, const std::array<const char*, N>& names) {
  std::array<std::string_view, N> out{};
  JsonCursor c(object);
  c.begin_object();
  std::string key;
  while (c.next_member(key)) {
    std::size_t i = 0;
    while (i < N && key != names[i]) ++i;
    if (i < N)
      out[i] = c.raw_value();
    else
      c.skip_value();
  }
  return out;
}

}  // namespace karvel
