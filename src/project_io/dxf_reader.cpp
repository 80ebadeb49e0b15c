#include "project_io/dxf_reader.h"

#include <charconv>
#include <memory>
#include <optional>

#include "core/errors.h"
#include "core/large_buffer.h"
#include "core/numbers.h"

namespace karvel {

namespace {

constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";
constexpr int kYOffset = 10;
constexpr int kZOffset = 20;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads the file's group pairs one at a time.
class TagReader {
 public:
  explicit TagReader(std::string_view text) : text_(text) {}

  bool next(DxfTag& tag) {
    std::string_view code_line;
    if (!line(code_line)) return false;
    ++pair_;
    const std::string_view code_text = trim(code_line);
    int code = 0;
    const auto r = std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
    if (code_text.empty() || r.ec != std::errc() || r.ptr != code_text.data() + code_text.size())
      fail("a group code is not a whole number");
    std::string_view value;
    if (!line(value)) fail("the file ends after a group code");
    tag.code = code;
    // Strings keep their leading blanks; only the line end goes.
    while (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    tag.value = value;
    return true;
  }

  [[noreturn]] void fail(const char* what) const {
    throw FileFormatError(std::string("DXF: ") + what + " (group pair " + std::to_string(pair_) + ")");
  }

 private:
  bool line(std::string_view& out) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    out = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t pair_ = 0;
};

bool is_value(const DxfTag& tag, std::string_view value) {
  return trim(tag.value) == value;
}

double to_number(const DxfTag& tag) {
  const auto value = parse_double(tag.value);
  if (!value) {
    throw FileFormatError("DXF: group " + std::to_string(tag.code) + " is not a number: '" + std::string(tag.value) +
                          "'");
  }
  return *value;
}

// The point starting at tags[i] (its x); y and z are the groups that follow.
DxfPoint point_at(const DxfSpan<DxfTag>& tags, size_t i) {
  DxfPoint p;
  p.x = to_number(tags[i]);
  const int x_code = tags[i].code;
  if (i + 1 >= tags.size() || tags[i + 1].code != x_code + kYOffset)
    throw FileFormatError("DXF: a point of group " + std::to_string(x_code) + " has no y");
  p.y = to_number(tags[i + 1]);
  if (i + 2 < tags.size() && tags[i + 2].code == x_code + kZOffset) p.z = to_number(tags[i + 2]);
  return p;
}

// Entities that own the entities following them up to a SEQEND.
bool owns_sequence(std::string_view type) {
  return type == "POLYLINE" || type == "INSERT";
}
bool is_sequence_member(std::string_view type) {
  return type == "VERTEX" || type == "ATTRIB";
}

}  // namespace

std::string DxfEntity::layer() const {
  for (const DxfTag& t : tags)
    if (t.code == 8) return std::string(trim(t.value));
  return "0";
}

bool DxfEntity::in_paper_space() const {
  for (const DxfTag& t : tags)
    if (t.code == 67) return to_number(t) == 1.0;
  return false;
}

bool DxfEntity::has(int code) const {
  for (const DxfTag& t : tags)
    if (t.code == code) return true;
  return false;
}

double DxfEntity::number(int code, double fallback) const {
  for (const DxfTag& t : tags)
    if (t.code == code) return to_number(t);
  return fallback;
}

std::optional<DxfPoint> DxfEntity::point(int x_code) const {
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].code == x_code) return point_at(tags, i);
  return std::nullopt;
}

std::vector<DxfPoint> DxfEntity::points(int x_code) const {
  std::vector<DxfPoint> out;
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].code == x_code) out.push_back(point_at(tags, i));
  return out;
}

std::vector<const DxfEntity*> DxfDrawing::model_space() const {
  std::vector<const DxfEntity*> out;
  for (const DxfEntity& e : entities)
    if (!e.in_paper_space()) out.push_back(&e);
  return out;
}

namespace {

// One walk over the group pairs. The first walk only counts the records, so
// that the second stores them in room of exactly their number: a file of
// many tiny entities takes memory in proportion to its size. A walk with a
// visitor keeps one entity at a time instead: each goes to the visitor with
// its sequence members once the next one begins.
class DxfBuilder {
 public:
  DxfBuilder(DxfDrawing& drawing, bool store) : drawing_(drawing), store_(store) {}
  DxfBuilder(DxfDrawing& scratch, const DxfEntityVisitor& visit) : drawing_(scratch), store_(true), visit_(&visit) {}

  void walk(std::string_view text) {
    TagReader reader(text);
    DxfTag tag;
    std::string_view section;
    bool expect_section_name = false;
    bool expect_version = false;
    while (reader.next(tag)) {
      if (expect_section_name) {
        if (tag.code != 2) reader.fail("a section has no name");
        section = trim(tag.value);
        expect_section_name = false;
        continue;
      }
      if (tag.code == 0 && is_value(tag, "SECTION")) {
        expect_section_name = true;
        end_sequence();
        continue;
      }
      if (tag.code == 0 && (is_value(tag, "ENDSEC") || is_value(tag, "EOF"))) {
        section = {};
        end_sequence();
        if (is_value(tag, "EOF")) break;
        continue;
      }
      if (section == "HEADER") {
        if (tag.code == 9)
          expect_version = is_value(tag, "$ACADVER");
        else if (expect_version && tag.code == 1)
          drawing_.version = std::string(trim(tag.value)), expect_version = false;
        continue;
      }
      if (section != "ENTITIES") continue;
      if (tag.code == 0) {
        open_record(trim(tag.value));
        continue;
      }
      if (entities_ == 0) reader.fail("a group stands before the first entity");
      if (open_ == Record::none) continue;  // the pairs of an end of sequence, or of no entity
      if (store_) drawing_.all_tags.push_back(tag);
      ++tags_;
      ++open_tags_;
    }
    end_sequence();
  }

  // Room for what this walk counted.
  void reserve_in(DxfDrawing& drawing) const {
    drawing.entities.reserve(entities_);
    drawing.all_children.reserve(children_);
    drawing.all_tags.reserve(tags_);
  }

 private:
  enum class Record { none, entity, child };

  void open_record(std::string_view type) {
    close_record();
    if (type == "SEQEND") {
      end_sequence();
      return;
    }
    if (is_sequence_member(type) && owner_) {
      open_ = Record::child;
      ++children_;
      ++owner_children_;
    } else {
      close_owner();
      open_ = Record::entity;
      ++entities_;
      owner_ = owns_sequence(type);
      owner_children_ = 0;
      first_child_ = children_;
    }
    open_type_ = type;
    first_tag_ = tags_;
    open_tags_ = 0;
  }

  // The open record takes its group pairs; its sequence members follow it.
  void close_record() {
    if (open_ == Record::none) return;
    if (visit_) {
      // Kept by position: the pairs' room may still move while the sequence grows.
      const Pending record{open_type_, first_tag_, open_tags_};
      if (open_ == Record::child)
        pending_children_.push_back(record);
      else
        pending_ = record;
    } else if (store_) {
      const DxfEntity record{open_type_, DxfSpan<DxfTag>(drawing_.all_tags.data() + first_tag_, open_tags_), {}};
      if (open_ == Record::child)
        drawing_.all_children.push_back(record);
      else
        drawing_.entities.push_back(record);
    }
    open_ = Record::none;
  }

  // The owner takes the sequence members gathered since it was opened.
  void close_owner() {
    if (visit_) {
      hand_over();
      return;
    }
    if (store_ && owner_children_ > 0 && !drawing_.entities.empty())
      drawing_.entities.back().children =
          DxfSpan<DxfEntity>(drawing_.all_children.data() + first_child_, owner_children_);
    owner_children_ = 0;
  }

  void end_sequence() {
    close_record();
    close_owner();
    owner_ = false;
  }

  // The entity kept by a walk with a visitor goes to it; its room is reused.
  void hand_over() {
    owner_children_ = 0;
    if (!pending_) return;
    const DxfTag* tags = drawing_.all_tags.data();
    for (const Pending& child : pending_children_)
      drawing_.all_children.push_back({child.type, DxfSpan<DxfTag>(tags + child.first_tag, child.tags), {}});
    const DxfEntity entity{pending_->type, DxfSpan<DxfTag>(tags + pending_->first_tag, pending_->tags),
                           DxfSpan<DxfEntity>(drawing_.all_children.data(), drawing_.all_children.size())};
    (*visit_)(entity);
    pending_.reset();
    pending_children_.clear();
    drawing_.all_children.clear();
    drawing_.all_tags.clear();
    tags_ = 0;
    children_ = 0;
  }

  struct Pending {
    std::string_view type;
    std::size_t first_tag = 0;
    std::size_t tags = 0;
  };

  DxfDrawing& drawing_;
  const bool store_;
  const DxfEntityVisitor* visit_ = nullptr;
  std::optional<Pending> pending_;
  std::vector<Pending> pending_children_;
  std::size_t entities_ = 0;
  std::size_t children_ = 0;
  std::size_t tags_ = 0;
  Record open_ = Record::none;
  std::string_view open_type_;
  std::size_t first_tag_ = 0;
  std::size_t open_tags_ = 0;
  bool owner_ = false;  // the last entity gathers the sequence members that follow
  std::size_t owner_children_ = 0;
  std::size_t first_child_ = 0;
};

void refuse_binary(std::string_view text) {
  if (text.substr(0, kBinarySentinel.size()) == kBinarySentinel)
    throw FileFormatError("DXF: binary DXF files are not supported");
}

DxfDrawing parse_owned(std::shared_ptr<const void> owner, std::string_view text) {
  refuse_binary(text);
  DxfDrawing counted;
  DxfBuilder counter(counted, false);
  counter.walk(text);
  DxfDrawing drawing;
  drawing.text = std::move(owner);
  counter.reserve_in(drawing);
  DxfBuilder(drawing, true).walk(text);
  return drawing;
}

}  // namespace

DxfDrawing parse_dxf(std::string_view text) {
  auto copy = std::make_shared<const std::string>(text);
  const std::string_view view(*copy);
  return parse_owned(std::move(copy), view);
}

void for_each_dxf_entity(std::string_view text, const DxfEntityVisitor& visit) {
  refuse_binary(text);
  DxfDrawing scratch;
  DxfBuilder(scratch, visit).walk(text);
}

DxfDrawing read_dxf_file(const QString& path) {
  auto file = std::make_shared<const FileText>(path);
  const std::string_view view = file->text();
  return parse_owned(std::move(file), view);
}

}  // namespace karvel
