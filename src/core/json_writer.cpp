#include "core/json_writer.h"

#include <algorithm>

#include "core/large_buffer.h"
#include "core/numbers.h"

namespace karvel {

namespace {
// Past this size the text grows in huge-page buffers of its own: the
// string's own growth would touch hundreds of fresh megabytes page by page.
constexpr size_t kLargeTextBytes = size_t{16} << 20;
// Room kept ahead of the text, more than any one line of a large document.
constexpr size_t kGrowthSlackBytes = size_t{1} << 20;
}  // namespace

void JsonTextWriter::flush() {
  if (!sink_ || out_.empty()) return;
  sink_(out_);
  out_.clear();
}

void JsonTextWriter::keep_room() {
  if (sink_) {
    if (out_.size() >= piece_bytes_) flush();
    return;
  }
  if (out_.size() < kLargeTextBytes || out_.capacity() - out_.size() >= kGrowthSlackBytes) return;
  std::string bigger = large_string(std::max(2 * out_.capacity(), out_.size() + kGrowthSlackBytes));
  bigger.append(out_);
  out_.swap(bigger);
}

void JsonTextWriter::newline(size_t level) {
  keep_room();
  out_ += '\n';
  out_.append(level * static_cast<size_t>(indent_), ' ');
}

void JsonTextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;  // the document's own value
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  newline(empty_.size());
}

void JsonTextWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
}

void JsonTextWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  empty_.push_back(true);
}

void JsonTextWriter::close(char bracket) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty) newline(empty_.size());
  out_ += bracket;
}

void JsonTextWriter::number(double value) {
  before_value();
  append_shortest(out_, value);
}

void JsonTextWriter::integer(long long value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonTextWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonTextWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonTextWriter::string(const QString& text) {
  before_value();
  append_json_string(out_, text);
}

void JsonTextWriter::null() {
  before_value();
  out_ += "null";
}

void JsonTextWriter::laid_out(std::string_view text) {
  before_value();
  out_.append(text);
}

void JsonTextWriter::json(const Json& value) {
  // Containers member by member, so that a large stored value is written in
  // pieces like the rest of the document; the layout is the same.
  if (indent_ >= 0 && value.is_array()) {
    begin_array();
    for (const Json& item : value) json(item);
    end_array();
  } else if (indent_ >= 0 && value.is_object()) {
    begin_object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      key(it.key());
      json(it.value());
    }
    end_object();
  } else {
    before_value();
    append_json_text(out_, value, indent_, static_cast<int>(empty_.size()));
  }
}

}  // namespace karvel
