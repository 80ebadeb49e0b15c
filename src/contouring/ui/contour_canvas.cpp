#include "contouring/ui/contour_canvas.h"

#include <QPainterPath>
#include <algorithm>
#include <exception>
#include <map>
#include <unordered_map>
#include <utility>

#include "canvas/drawing_widget.h"
#include "contouring/contour_paths.h"
#include "contouring/contour_smoothing.h"
#include "contouring/ui/contour_canvas_state.h"
#include "contouring/ui/contour_lod_worker.h"
#include "contouring/ui/contour_smoothing_tool.h"
#include "core/seeded_hash.h"
#include "gui/app_context.h"
#include "surface/local_edit_journal.h"

namespace karvel {
namespace {

const std::vector<ContourPath>& no_paths() {
  static const std::vector<ContourPath> empty;
  return empty;
}

// The built paths once more, shared with raster jobs without a copy (the
// canvas's list holds copies of the same paths, which share their points).
struct SharedPaths {
  SharedContourPaths paths;
  std::vector<std::uint64_t> key;
};

using RecordPaths = ContourCanvasState::RecordPaths;

// The world box of the elements [first, last] of a path (a null box for none).
QRectF elements_box(const QPainterPath& path, int first, int last) {
  if (first > last) return {};
  double x0 = path.elementAt(first).x, x1 = x0, y0 = path.elementAt(first).y, y1 = y0;
  for (int i = first + 1; i <= last; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    x0 = std::min(x0, e.x);
    x1 = std::max(x1, e.x);
    y0 = std::min(y0, e.y);
    y1 = std::max(y1, e.y);
  }
  return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// The world box of a path (a null box for an empty one).
QRectF box_of(const ContourPath& cp) {
  return elements_box(cp.path, 0, cp.path.elementCount() - 1);
}

bool same_element(const QPainterPath::Element& a, const QPainterPath::Element& b) {
  return a.x == b.x && a.y == b.y && a.type == b.type;
}

// A run of consecutive segments that a fresh path of a record draws as a
// gone path of the record drew them: the same ends in the same direction,
// in the same order. The raster draws each segment on its own, so such a
// run puts the same pixels where it is; only the segments of either path
// outside the runs drew anything else. Where two segments reach one pixel
// their blend depends on their order, so a run counts as unchanged only
// where it keeps its place in the draw order among the other runs and the
// kept paths of the record; where it does not, the pixels both may reach
// are drawn again.
struct Run {
  std::size_t gone = 0, now = 0;  // the gone path's old position, the fresh path's new one
  int first = 0, start = 0;       // the run's first element in each
  QRectF box;
};

struct ElementKey {
  double x, y;
  bool operator==(const ElementKey& o) const { return x == o.x && y == o.y; }
};
// Keyed per process, as the other indexes of positions are: the points come
// from the survey. A zero keeps one sign so that equal keys hash alike.
struct ElementKeyHash {
  std::size_t operator()(const ElementKey& k) const {
    const double words[2] = {k.x == 0.0 ? 0.0 : k.x, k.y == 0.0 ? 0.0 : k.y};
    return static_cast<std::size_t>(seeded_hash(words, sizeof words));
  }
};

// The world boxes of the stretches of segments of `path` not marked in
// `same` (by the element they lead to).
void note_unmarked(const QPainterPath& path, const std::vector<std::uint8_t>& same, std::vector<QRectF>& boxes) {
  const int n = path.elementCount();
  for (int k = 1; k < n;) {
    if (same[static_cast<std::size_t>(k)] || path.elementAt(k).isMoveTo()) {
      ++k;
      continue;
    }
    int end = k;
    while (end + 1 < n && !same[static_cast<std::size_t>(end + 1)] && !path.elementAt(end + 1).isMoveTo()) ++end;
    boxes.push_back(elements_box(path, k - 1, end));
    k = end + 1;
  }
}

// Marks the longest increasing run of the non-negative entries of
// `source` (patience sorting: n log n).
std::vector<std::uint8_t> longest_in_order(const std::vector<std::int64_t>& source) {
  std::vector<std::size_t> tails;  // position of the smallest last entry of an increasing run of each length
  std::vector<std::int64_t> before(source.size(), -1);
  for (std::size_t j = 0; j < source.size(); ++j) {
    if (source[j] < 0) continue;
    const auto at = std::lower_bound(tails.begin(), tails.end(), source[j],
                                     [&source](std::size_t t, std::int64_t v) { return source[t] < v; });
    if (at != tails.begin()) before[j] = static_cast<std::int64_t>(*(at - 1));
    if (at == tails.end())
      tails.push_back(j);
    else
      *at = j;
  }
  std::vector<std::uint8_t> marked(source.size(), 0);
  for (std::int64_t j = tails.empty() ? -1 : static_cast<std::int64_t>(tails.back()); j >= 0;
       j = before[static_cast<std::size_t>(j)])
    marked[static_cast<std::size_t>(j)] = 1;
  return marked;
}

// Notes where a followed record's paths changed: the segments of its gone
// and fresh paths outside the runs they share, and the places where a run
// or a kept path that moved in the list now comes before or after a kept
// path or another such run that it came after or before. Without `follows` every gone and fresh path counts whole.
// `source` holds the old position of each kept path (-1 for the others).
void note_changes(const RecordPaths* old, bool follows, const RecordPaths& out, const std::vector<std::int64_t>& source,
                  const std::vector<std::size_t>& gone, const std::vector<std::size_t>& fresh, ChangedPlaces& changed) {
  if (!follows) {
    for (std::size_t j : fresh) changed.boxes.push_back(out.boxes[j]);
    for (std::size_t i : gone) changed.boxes.push_back(old->boxes[i]);
    return;
  }
  // Where every kSample-th point of the gone paths is (its first place):
  // a run of more points holds one, and is grown from it both ways.
  constexpr int kSample = 16;
  std::unordered_map<ElementKey, std::pair<std::size_t, int>, ElementKeyHash> where;
  std::vector<std::vector<std::uint8_t>> used(gone.size());  // segments (by the element they lead to) in a run
  for (std::size_t g = 0; g < gone.size(); ++g) {
    const QPainterPath& path = old->lines[gone[g]].path;
    used[g].assign(static_cast<std::size_t>(path.elementCount()), 0);
    for (int k = 0; k < path.elementCount(); k += kSample)
      where.try_emplace(ElementKey{path.elementAt(k).x, path.elementAt(k).y}, g, k);
  }
  auto same_point = [](const QPainterPath::Element& a, const QPainterPath::Element& b) {
    return a.x == b.x && a.y == b.y;
  };
  std::vector<Run> runs;
  for (std::size_t j : fresh) {
    const QPainterPath& path = out.lines[j].path;
    const int m = path.elementCount();
    std::vector<std::uint8_t> same(static_cast<std::size_t>(m), 0);
    int floor = 0;  // the runs found so far end here
    for (int t = 0; t < m; ++t) {
      const auto found = where.find(ElementKey{path.elementAt(t).x, path.elementAt(t).y});
      if (found == where.end()) continue;
      const auto [g, k] = found->second;
      const QPainterPath& was = old->lines[gone[g]].path;
      std::vector<std::uint8_t>& taken = used[g];
      // Segment into element t - b + 1 ... into t + c - 1, alike in both.
      auto alike = [&](int into_now, int into_was) {
        return path.elementAt(into_now).isLineTo() && !taken[static_cast<std::size_t>(into_was)] &&
               same_element(path.elementAt(into_now), was.elementAt(into_was)) &&
               same_point(path.elementAt(into_now - 1), was.elementAt(into_was - 1));
      };
      int b = 0, c = 1;
      while (t - b - 1 >= floor && k - b - 1 >= 0 && alike(t - b, k - b)) ++b;
      while (t + c < m && k + c < was.elementCount() && alike(t + c, k + c)) ++c;
      if (b + c < 2) continue;
      for (int i = 1 - b; i < c; ++i) {
        taken[static_cast<std::size_t>(k + i)] = 1;
        same[static_cast<std::size_t>(t + i)] = 1;
      }
      runs.push_back({gone[g], j, k - b, t - b, elements_box(path, t - b, t + c - 1)});
      floor = t + c - 1;
      t = floor - 1;  // a run may start where this one ends
    }
    note_unmarked(path, same, changed.boxes);
  }
  for (std::size_t g = 0; g < gone.size(); ++g) note_unmarked(old->lines[gone[g]].path, used[g], changed.boxes);
  // Kept paths that left their order among the others (the longest
  // stretch in order stays) move in the draw order like runs.
  const std::vector<std::uint8_t> in_order = longest_in_order(source);
  for (std::size_t j = 0; j < out.lines.size(); ++j)
    if (source[j] >= 0 && !in_order[j]) runs.push_back({static_cast<std::size_t>(source[j]), j, 0, 0, out.boxes[j]});
  for (std::size_t a = 0; a < runs.size(); ++a) {
    const Run& r = runs[a];
    for (std::size_t j = 0; j < out.lines.size(); ++j)
      if (in_order[j] && (static_cast<std::size_t>(source[j]) < r.gone) != (j < r.now))
        changed.reordered.emplace_back(r.box, out.boxes[j]);
    for (std::size_t b = a + 1; b < runs.size(); ++b) {
      const Run& o = runs[b];
      if ((std::make_pair(r.gone, r.first) < std::make_pair(o.gone, o.first)) !=
          (std::make_pair(r.now, r.start) < std::make_pair(o.now, o.start)))
        changed.reordered.emplace_back(r.box, o.box);
    }
  }
}

// The entry of polyline `line` of a record.
void make_entry(RecordPaths& out, std::size_t j, const Polyline& line, bool thick, int passes) {
  if (line.size() < 2) return;
  ContourPath& cp = out.lines[j];
  cp = build_contour_path(line, thick, passes);
  out.boxes[j] = box_of(cp);
  const int n = cp.path.elementCount();
  auto chunks = std::make_shared<std::vector<QRectF>>();
  chunks->reserve(static_cast<std::size_t>(n / ContourPath::kChunk + 1));
  for (int first = 0; first < n; first += ContourPath::kChunk)
    chunks->push_back(elements_box(cp.path, std::max(0, first - 1), std::min(n - 1, first + ContourPath::kChunk - 1)));
  cp.chunks = std::move(chunks);
}

RecordPaths record_paths(const ElevationContour& level, int passes) {
  RecordPaths out;
  out.thick = level.thick;
  out.lines.resize(level.polylines.size());
  out.boxes.resize(level.polylines.size());
  for (std::size_t j = 0; j < level.polylines.size(); ++j) make_entry(out, j, level.polylines[j], level.thick, passes);
  return out;
}

// Where each polyline of a record the edits rewrote comes from: an entry
// of the record's paths as they were (>= 0) or the contours as they stand
// (-1); a record made or remade as a whole has no list.
struct Sources {
  bool whole = false;
  std::vector<std::int64_t> from;
};

// Brings the paths by record from the contours they show to the contours
// as they stand through the journal's entries, smoothing only the
// polylines the edits changed, and notes the world boxes of the paths that
// went and came. False when no chain of described entries leads there.
bool follow_records(ContourCanvasState& cache, const LocalEditJournal& journal, const PlanModel& model,
                    std::uint64_t from, std::uint64_t to, int passes, ChangedPlaces& changed) {
  const std::vector<ElevationContour>& contours = model.elevation_contours;
  std::map<std::size_t, Sources> touched;
  std::size_t count = cache.records.size();
  for (std::uint64_t at = from; at != to;) {
    const LocalEdit* edit = journal.contours_from(at);
    if (!edit || !edit->contours_described || edit->records_before != count) return false;
    for (const LocalEdit::Rewritten& w : edit->rewritten) {
      if (w.record >= count) return false;
      auto [it, first] = touched.try_emplace(w.record);
      Sources& s = it->second;
      if (first) {
        if (w.record >= cache.records.size()) return false;
        s.from.resize(cache.records[w.record].lines.size());
        for (std::size_t j = 0; j < s.from.size(); ++j) s.from[j] = static_cast<std::int64_t>(j);
      }
      if (s.whole) continue;
      if (s.from.size() != w.count_before) return false;
      std::vector<std::int64_t> next(w.count_after, -1);
      for (const LocalEdit::Stretch& k : w.unchanged) {
        if (k.before + k.count > s.from.size() || k.after + k.count > next.size()) return false;
        std::copy_n(s.from.begin() + static_cast<std::ptrdiff_t>(k.before), k.count,
                    next.begin() + static_cast<std::ptrdiff_t>(k.after));
      }
      s.from = std::move(next);
    }
    touched.erase(touched.lower_bound(edit->records_after), touched.end());
    for (std::size_t r = edit->records_before; r < edit->records_after; ++r) touched[r].whole = true;
    count = edit->records_after;
    at = edit->contours_after;
  }
  if (count != contours.size()) return false;

  std::vector<RecordPaths> next(count);
  for (std::size_t r = 0; r < count; ++r) {
    const ElevationContour& level = contours[r];
    const auto it = touched.find(r);
    RecordPaths* old = r < cache.records.size() ? &cache.records[r] : nullptr;
    const bool whole = it == touched.end() ? false : it->second.whole;
    if (it == touched.end() && old && old->thick == level.thick) {
      if (old->lines.size() != level.polylines.size()) return false;
      next[r] = std::move(*old);
      continue;
    }
    const bool same_flag = old && old->thick == level.thick;
    std::vector<std::uint8_t> kept(old ? old->lines.size() : 0, 0);
    RecordPaths& out = next[r];
    out.thick = level.thick;
    out.lines.resize(level.polylines.size());
    out.boxes.resize(level.polylines.size());
    const bool follows = !whole && same_flag && it != touched.end();
    if (follows && it->second.from.size() != level.polylines.size()) return false;
    std::vector<std::int64_t> source(level.polylines.size(), -1);
    std::vector<std::size_t> fresh;
    for (std::size_t j = 0; j < level.polylines.size(); ++j) {
      const std::int64_t src = follows ? it->second.from[j] : -1;
      if (src >= 0 && static_cast<std::size_t>(src) < kept.size()) {
        source[j] = src;
        out.lines[j] = old->lines[static_cast<std::size_t>(src)];
        out.boxes[j] = old->boxes[static_cast<std::size_t>(src)];
        kept[static_cast<std::size_t>(src)] = 1;
        continue;
      }
      make_entry(out, j, level.polylines[j], level.thick, passes);
      if (!out.lines[j].path.isEmpty()) fresh.push_back(j);
    }
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (!kept[i] && !old->lines[i].path.isEmpty()) gone.push_back(i);
    note_changes(old, follows, out, source, gone, fresh, changed);
  }
  for (std::size_t r = count; r < cache.records.size(); ++r)
    for (std::size_t i = 0; i < cache.records[r].lines.size(); ++i)
      if (!cache.records[r].lines[i].path.isEmpty()) changed.boxes.push_back(cache.records[r].boxes[i]);
  cache.records = std::move(next);
  return true;
}

// The flat list of paths and boxes from the paths by record.
void flatten(ContourCanvasState& cache) {
  cache.paths.clear();
  cache.boxes.clear();
  for (const RecordPaths& r : cache.records)
    for (std::size_t j = 0; j < r.lines.size(); ++j)
      if (!r.lines[j].path.isEmpty()) {
        cache.paths.push_back(r.lines[j]);
        cache.boxes.push_back(r.boxes[j]);
      }
}

// The displayed contour paths, rebuilt when the contours (their revision or
// number of levels) or the number of smoothing passes change; after a local
// edit only the polylines it changed are smoothed again.
const std::vector<ContourPath>& smoothed_contour_paths(DrawingWidget& canvas, ContourCanvasState& cache,
                                                       SharedPaths& shared) {
  if (canvas._cursor_updating) return no_paths();
  if (!canvas._is_layer_visible(QStringLiteral("action_contours"))) return no_paths();
  const PlanModel& model = canvas.app().model();
  if (model.elevation_contours.empty()) {
    cache.drop_paths();
    return no_paths();
  }
  const int passes = _contour_chaikin_iterations(&canvas.app().contour_display_settings());
  const std::uint64_t revision = model.revision(ModelList::elevation_contours);
  const std::vector<std::uint64_t> key{revision, model.elevation_contours.size(), static_cast<std::uint64_t>(passes)};
  if (cache.paths_key == key) return cache.paths;
  try {
    const LocalEditJournal* journal = canvas.hooks.local_edits ? canvas.hooks.local_edits() : nullptr;
    ChangedPlaces changed;
    const bool followed = journal && cache.paths_key && (*cache.paths_key)[2] == key[2] &&
                          follow_records(cache, *journal, model, (*cache.paths_key)[0], revision, passes, changed);
    if (followed) {
      cache.changes.add((*cache.paths_key)[0], revision, std::move(changed));
    } else {
      cache.records.clear();
      cache.changes.clear();
      cache.records.reserve(model.elevation_contours.size());
      for (const ElevationContour& level : model.elevation_contours)
        cache.records.push_back(record_paths(level, passes));
    }
    flatten(cache);
    cache.paths_key = key;
    shared.paths = std::make_shared<const std::vector<ContourPath>>(cache.paths);
    shared.key = key;
  } catch (const std::exception&) {
    cache.drop_paths();
    return no_paths();
  }
  return cache.paths;
}

}  // namespace

void install_contour_canvas(DrawingWidget& canvas) {
  auto state = std::make_shared<ContourCanvasState>(canvas.app().model(), canvas.hooks.triangle_index_source());
  canvas.hooks.contour_state = state;
  canvas.hooks.on_invalidate.push_back([state] {
    state->drop_paths();
    state->drop_rasters();
  });
  // The rasters' keys hold the view alone: a data change makes them stale.
  canvas.hooks.on_refresh.push_back([state] { state->drop_rasters(); });

  auto shared = std::make_shared<SharedPaths>();
  canvas.hooks.contour_paths = [&canvas, state, shared]() -> const std::vector<ContourPath>& {
    return smoothed_contour_paths(canvas, *state, *shared);
  };
  canvas.hooks.contour_path_boxes = [state]() -> const std::vector<QRectF>& { return state->boxes; };
  canvas.hooks.contour_changes = [state](std::uint64_t from, std::uint64_t to) -> std::optional<ChangedPlaces> {
    if (!state->paths_key || (*state->paths_key)[0] != to) return std::nullopt;
    return state->changes.places(from, to);
  };
  // Contour rasters after edge flips, one job per burst (the flip restarts the timer).
  auto* guard = new ContourThreadGuard(&canvas);
  QObject::connect(&canvas._contour_lod_timer, &QTimer::timeout, &canvas, [&canvas, state, shared, guard] {
    const std::vector<ContourPath>& paths = canvas._get_contour_paths();
    if (paths.empty()) return;
    const bool current = shared->paths && state->paths_key == shared->key;
    start_contour_lod_job(canvas, state,
                          current ? shared->paths : std::make_shared<const std::vector<ContourPath>>(paths), *guard);
  });
  canvas.set_tool(std::make_unique<ContourSmoothingTool>(canvas));
  // Keyed by the contours' revision, the tool's smoothed contours survive a
  // refresh; they go with the canvas's caches.
  canvas.hooks.on_invalidate.push_back([&canvas] {
    if (auto* tool = canvas.tool_as<ContourSmoothingTool>(ToolMode::smooth_contour_segment_mode))
      tool->drop_hit_index();
  });
}

}  // namespace karvel
