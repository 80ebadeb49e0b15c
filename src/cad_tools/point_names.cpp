#include "cad_tools/point_names.h"

namespace karvel {

namespace {

// The significant digits of a positive whole-number name as a range of the
// name's characters; an empty range otherwise.
struct DigitRange {
  const QChar* begin = nullptr;
  const QChar* end = nullptr;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

bool ascii_digit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}

DigitRange significant_digits(const QString& name) {
  const QChar* b = name.constData();
  const QChar* e = b + name.size();
  while (b < e && b->isSpace()) ++b;
  while (e > b && (e - 1)->isSpace()) --e;
  bool negative = false;
  if (b < e && (b->unicode() == u'+' || b->unicode() == u'-')) {
    negative = b->unicode() == u'-';
    ++b;
  }
  if (b == e) return {};
  for (const QChar* c = b; c < e; ++c) {
    if (!ascii_digit(*c)) return {};
  }
  if (negative) return {};
  while (b < e && b->unicode() == u'0') ++b;
  return {b, e};
}

// Whether the digits in `a` make a larger number than those in `b` (both
// without leading zeros).
bool larger(const DigitRange& a, const DigitRange& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a.begin[i] != b.begin[i]) return a.begin[i].unicode() > b.begin[i].unicode();
  }
  return false;
}

std::string to_std(const DigitRange& r) {
  std::string out;
  out.reserve(r.size());
  for (const QChar* c = r.begin; c < r.end; ++c) out.push_back(static_cast<char>(c->unicode()));
  return out;
}

}  // namespace

std::string positive_name_digits(const QString& name) {
  return to_std(significant_digits(name));
}

std::string next_digits(const std::string& digits) {
  std::string out = digits.empty() ? std::string("0") : digits;
  for (std::size_t i = out.size(); i-- > 0;) {
    if (out[i] != '9') {
      ++out[i];
      return out;
    }
    out[i] = '0';
  }
  return '1' + out;
}

QString PointNamer::generate_unique_point_name() {
  bring_up_to_date();
  return QString::fromStdString(next_digits(largest_));
}

void PointNamer::bring_up_to_date() {
  const auto& points = model_.points;
  const std::uint64_t revision = model_.revision(ModelList::points);
  if (has_read_ && revision == revision_) return;
  const bool appended = has_read_ && model_.reshaped_revision(ModelList::points) <= revision_ && points.size() >= read_;
  if (!appended) {
    largest_.clear();
    read_ = 0;
  }
  // The best name of the new points, kept as a range of its characters
  // (names stay put while we read) and turned into digits once at the end.
  // Every name is a separate block of memory: ask for the next ones early.
  constexpr std::size_t kAheadPoints = 16, kAheadNames = 8;
  DigitRange best;
  for (std::size_t i = read_; i < points.size(); ++i) {
    if (i + kAheadPoints < points.size()) __builtin_prefetch(points[i + kAheadPoints]);
    if (i + kAheadNames < points.size()) __builtin_prefetch(points[i + kAheadNames]->name.constData());
    const DigitRange r = significant_digits(points[i]->name);
    if (larger(r, best)) best = r;
  }
  if (best.size() > largest_.size() || (best.size() == largest_.size() && to_std(best) > largest_)) {
    largest_ = to_std(best);
  }
  read_ = points.size();
  revision_ = revision;
  has_read_ = true;
}

}  // namespace karvel
