#pragma once
// Writes JSON text value by value, in exactly the layout dump_json_text gives
// the same values (four-space indent, ", " / ": " separators, shortest
// round-trip numbers, NaN/Infinity words), without building a tree first.
// Large documents are written this way; small stored values go through json().
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.h"

namespace karvel {

class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out, int indent = 4) : out_(out), indent_(indent) {}

  // Receives the text in pieces of about `piece_bytes`, then `out` is
  // emptied: a document larger than the memory it may take is written as it
  // is laid out. `flush` hands over the rest.
  using Sink = std::function<void(std::string_view piece)>;
  JsonTextWriter(std::string& out, int indent, Sink sink, std::size_t piece_bytes)
      : out_(out), indent_(indent), sink_(std::move(sink)), piece_bytes_(piece_bytes) {}
  void flush();

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // The next member of the open object; its value follows.
  void key(std::string_view name);

  void number(double value);  // always written as a float (100.0)
  void integer(long long value);
  void boolean(bool value);
  void string(std::string_view text);
  void string(const QString& text);
  void null();
  // A stored value, laid out at the current depth.
  void json(const Json& value);
  // A value the caller laid out whole, as this writer would lay it out at
  // depth() with indent(): the many small records of a large document skip
  // the member-by-member steps.
  void laid_out(std::string_view text);
  std::size_t depth() const { return empty_.size(); }
  int indent() const { return indent_; }

  // Shorthands for members.
  void member(std::string_view name, double value) {
    key(name);
    number(value);
  }
  void member(std::string_view name, const QString& text) {
    key(name);
    string(text);
  }

 private:
  void before_value();
  void newline(size_t level);
  // Grows a large text ahead of the string's own growth, or hands a full
  // piece to the sink.
  void keep_room();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  int indent_;
  Sink sink_;
  std::size_t piece_bytes_ = 0;
  std::vector<bool> empty_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace karvel
