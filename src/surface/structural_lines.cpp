#include "surface/structural_lines.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>

#include "core/errors.h"
#include "core/numbers.h"

namespace karvel {

namespace {

void note_line_number(const QString& name, int& largest) {
  if (!name.startsWith(QLatin1String("SL_"))) return;  // most names: no pattern match needed
  static const QRegularExpression pattern(QStringLiteral("^SL_(\\d+)_"));
  const QRegularExpressionMatch m = pattern.match(name);
  if (!m.hasMatch()) return;
  bool ok = false;
  const int r = m.captured(1).toInt(&ok);
  if (ok) largest = std::max(largest, r);
}

void changed(PlanModel& model) {
  model.touch(ModelList::points);
  model.touch(ModelList::structural_lines);
  model.project_dirty = true;
  model.request_refresh();
}

// A line's generated points, for passes over the whole point list: sorted
// addresses behind an address range. The store makes a line's points one
// after another, so almost every listed point falls outside the range and
// costs one comparison instead of a hash lookup.
class PointerSet {
 public:
  explicit PointerSet(const std::vector<Point*>& points) : sorted_(points.begin(), points.end()) {
    std::sort(sorted_.begin(), sorted_.end(), std::less<const Point*>());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  }
  std::size_t size() const { return sorted_.size(); }
  // The point's slot, or size() when it is not in the set.
  std::size_t slot(const Point* p) const {
    if (sorted_.empty() || std::less<const Point*>()(p, sorted_.front()) ||
        std::less<const Point*>()(sorted_.back(), p))
      return sorted_.size();
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), p, std::less<const Point*>());
    return it != sorted_.end() && *it == p ? static_cast<std::size_t>(it - sorted_.begin()) : sorted_.size();
  }
  bool contains(const Point* p) const { return slot(p) < sorted_.size(); }

 private:
  std::vector<const Point*> sorted_;
};

// Drops from `points` every point in `gone`, in one pass.
void remove_points(std::vector<Point*>& points, const PointerSet& gone) {
  if (gone.size() == 0) return;
  points.erase(std::remove_if(points.begin(), points.end(), [&](const Point* p) { return gone.contains(p); }),
               points.end());
}

double pixel_distance(QPointF p, QPointF a, QPointF b) {
  const double dx = b.x() - a.x();
  const double dy = b.y() - a.y();
  const double len2 = dx * dx + dy * dy;
  if (len2 <= 0.0) return std::hypot(p.x() - a.x(), p.y() - a.y());
  const double t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2, 0.0, 1.0);
  return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

}  // namespace

double structural_line_step(const QString& survey_scale) {
  return std::max(kStructuralStepFloorM,
                  positive_number_or(survey_scale, kDefaultSurveyScale) / kStructuralStepScaleDivisor);
}

int next_structural_line_number(const PlanModel& model) {
  int largest = 0;
  for (const Point* p : model.points) note_line_number(p->name, largest);
  for (const StructuralLine& line : model.structural_lines) {
    for (const Point* p : line.generated) note_line_number(p->name, largest);
  }
  return largest + 1;
}

std::optional<StructuralLine> make_structural_line(PlanModel& model, const std::vector<Point*>& picks) {
  if (picks.size() < 2) return std::nullopt;
  StructuralLine line;
  line.base = picks;
  const double step = structural_line_step(model.survey_scale);
  const int r = next_structural_line_number(model);
  for (std::size_t i = 0; i + 1 < picks.size(); ++i) {
    const Point& a = *picks[i];
    const Point& b = *picks[i + 1];
    const double de = b.east - a.east;
    const double dn = b.north - a.north;
    const double d = std::sqrt(de * de + dn * dn);
    if (!(d > kZeroSegmentM)) continue;
    // A segment to a point at infinity, or one so long that its count of
    // steps is no long long, gets no points: the conversion would be undefined.
    const double steps = std::floor(d / step);
    if (!(steps < static_cast<double>(std::numeric_limits<long long>::max()))) continue;
    const long long n = static_cast<long long>(steps);
    for (long long k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) * step / d;
      if (t >= 1.0) break;
      line.generated.push_back(model.new_point(QStringLiteral("SL_%1_%2_%3").arg(r).arg(i).arg(k), a.north + dn * t,
                                               a.east + de * t, a.height + (b.height - a.height) * t));
    }
  }
  return line;
}

bool same_structural_line(const StructuralLine& a, const StructuralLine& b) {
  return a.base == b.base && a.generated == b.generated && a.type == b.type && a.upper == b.upper && a.lower == b.lower;
}

std::optional<int> pick_structural_line(const std::vector<StructuralLine>& lines,
                                        const std::function<QPointF(const Point&)>& to_screen, QPointF click) {
  std::optional<int> best;
  double best_distance = 0.0;
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const std::vector<Point*>& base = lines[r].base;
    for (std::size_t i = 0; i + 1 < base.size(); ++i) {
      const double d = pixel_distance(click, to_screen(*base[i]), to_screen(*base[i + 1]));
      if (!best || d < best_distance) {
        best = static_cast<int>(r);
        best_distance = d;
      }
    }
  }
  if (best && best_distance <= kStructuralLinePickPx) return best;
  return std::nullopt;
}

CreateStructuralLineCommand::CreateStructuralLineCommand(PlanModel& model, StructuralLine rec_)
    : Command(RowName{"surface.structural_line"}), mw(model), rec(std::move(rec_)) {}

void CreateStructuralLineCommand::execute() {
  try {
    // Each generated point not listed yet is appended once, in line order.
    const PointerSet generated(rec.generated);
    std::vector<char> listed(generated.size(), 0);
    for (const Point* p : mw.points) {
      const std::size_t k = generated.slot(p);
      if (k < listed.size()) listed[k] = 1;
    }
    for (Point* p : rec.generated) {
      const std::size_t k = generated.slot(p);
      if (k < listed.size() && !listed[k]) {
        listed[k] = 1;
        mw.points.push_back(p);
      }
    }
    const auto& lines = mw.structural_lines;
    const bool there =
        std::any_of(lines.begin(), lines.end(), [&](const StructuralLine& l) { return same_structural_line(l, rec); });
    if (!there) mw.structural_lines.push_back(rec);
    changed(mw);
  } catch (const std::exception&) {
    // A failure here must not keep the line out of the undo history.
  }
}

void CreateStructuralLineCommand::undo() {
  auto& lines = mw.structural_lines;
  const auto it =
      std::find_if(lines.begin(), lines.end(), [&](const StructuralLine& l) { return same_structural_line(l, rec); });
  if (it != lines.end()) lines.erase(it);
  remove_points(mw.points, PointerSet(rec.generated));
  changed(mw);
}

DeleteStructuralLineCommand::DeleteStructuralLineCommand(PlanModel& model, int li_, StructuralLine rec_)
    : Command(RowName{"surface.delete_structural_line"}), mw(model), li(li_), rec(std::move(rec_)) {}

void DeleteStructuralLineCommand::execute() {
  auto& lines = mw.structural_lines;
  if (li < 0 || static_cast<std::size_t>(li) >= lines.size() ||
      !same_structural_line(lines[static_cast<std::size_t>(li)], rec)) {
    throw ValueError(QStringLiteral("structural line not found at index %1").arg(li));
  }
  lines.erase(lines.begin() + li);

  // Copies are points with a generated point's name and position that no
  // remaining line holds (a reopened project keeps such copies as separate
  // objects; a later line may reuse names, but never the objects).
  const QSet<const Point*> own(rec.generated.begin(), rec.generated.end());
  QHash<QString, QVector<const Point*>> by_name;
  for (const Point* p : rec.generated) by_name[p->name].push_back(p);
  QSet<const Point*> held;
  for (const StructuralLine& l : lines) {
    for (const auto* list : {&l.base, &l.generated, &l.upper, &l.lower})
      held.unite(QSet<const Point*>(list->begin(), list->end()));
  }
  auto is_copy = [&](const Point* p) {
    const auto same_name = by_name.constFind(p->name);
    if (same_name == by_name.constEnd() || held.contains(p)) return false;
    return std::any_of(same_name->begin(), same_name->end(),
                       [&](const Point* g) { return g->east == p->east && g->north == p->north; });
  };
  removed_.clear();
  std::vector<Point*> kept;
  kept.reserve(mw.points.size());
  for (std::size_t i = 0; i < mw.points.size(); ++i) {
    Point* p = mw.points[i];
    if (own.contains(p) || is_copy(p)) {
      removed_.emplace_back(i, p);
    } else {
      kept.push_back(p);
    }
  }
  mw.points.swap(kept);
  changed(mw);
}

void DeleteStructuralLineCommand::undo() {
  auto& lines = mw.structural_lines;
  lines.insert(lines.begin() + std::clamp<int>(li, 0, static_cast<int>(lines.size())), rec);
  // One merge pass puts every removed point back at its former index.
  std::vector<Point*> merged;
  merged.reserve(mw.points.size() + removed_.size());
  std::size_t next_removed = 0;
  for (Point* p : mw.points) {
    while (next_removed < removed_.size() && removed_[next_removed].first == merged.size()) {
      merged.push_back(removed_[next_removed++].second);
    }
    merged.push_back(p);
  }
  while (next_removed < removed_.size()) merged.push_back(removed_[next_removed++].second);
  mw.points.swap(merged);
  changed(mw);
}

}  // namespace karvel
