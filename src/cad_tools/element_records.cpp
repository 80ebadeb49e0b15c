/*
 * Turns each stored drawing element into an ElementRecord: its kind from the type string, its
 * geometry and texts read from the JSON, the first read failure, and a world bounding box. Reader
 * fills the record per kind; set_box and element_pick_box then derive the box and the coarse reach
 * that picking uses to skip far elements, and Measure gives the exact pixel distance to a click.
 * read_element_list reads a whole list and indexes it by element address for find.
 * shared_element_records caches one such list per model and list revision behind a mutex.
 */
#include "cad_tools/element_records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "cad_tools/draw_elements.h"
#include "geometry/arc_geometry.h"
#include "surface/ring_index.h"

namespace karvel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kClosedTolM = 1e-6;
// The leader and the marks may be picked from twice the general tolerance.
constexpr double kMarkLimitPx = 2.0 * kPickTolerancePx;
// Side in metres at 1:1000; the floor mark's pick ring uses half of it times k.
constexpr double kFloorTriangleSideM = 1.2;
// Used when a slope mark stores no circle_radius.
constexpr double kSlopeCircleRadiusM = 0.4;

struct KindName {
  ElementKind kind;
  const char* name;
};
// Both read_element_kind and element_kind_name scan this table, so a kind without an entry reads
// as unknown and has no name.
constexpr KindName kKindNames[] = {
    {ElementKind::line, "line"},
    {ElementKind::polyline, "polyline"},
    {ElementKind::arc, "arc"},
    {ElementKind::circle, "circle"},
    {ElementKind::text, "text"},
    {ElementKind::coord_leader, "coord_leader"},
    {ElementKind::stationing_mark, "stationing_mark"},
    {ElementKind::stationing_text, "stationing_text"},
    {ElementKind::floor_height_mark, "floor_height_mark"},
    {ElementKind::slope_height_mark, "slope_height_mark"},
    {ElementKind::water_edge_mark, "water_edge_mark"},
};

// A pair as the canvas's marks take it: two numbers, finite or not.
std::optional<Vec2> stored_pair(const Json& v) {
  // Unlike element_pair this keeps NaN and infinities; callers check finiteness where they need
  // it.
  if (v.is_array() && v.size() >= 2 && v[0].is_number() && v[1].is_number())
    return Vec2{v[0].get<double>(), v[1].get<double>()};
  if (v.is_object()) {
    const auto e = v.find("east");
    const auto n = v.find("north");
    if (e != v.end() && n != v.end() && e->is_number() && n->is_number())
      return Vec2{e->get<double>(), n->get<double>()};
  }
  return std::nullopt;
}

bool finite(Vec2 v) {
  return std::isfinite(v.x) && std::isfinite(v.y);
}

// A number as stored: any number (NaN included) or `fallback`.
double stored_number(const Json& d, const char* key, double fallback) {
  const auto it = d.find(key);
  return it != d.end() && it->is_number() ? it->get<double>() : fallback;
}

// The colour under "color": black when absent, none when it is no colour.
std::optional<ElementRgb> stored_color(const Json& d) {
  const auto it = d.find("color");
  // A missing colour is the default ElementRgb; a present but malformed one gives none.
  if (it == d.end()) return ElementRgb{};
  if (!it->is_array() || it->size() < 3) return std::nullopt;
  int rgb[3];
  for (int i = 0; i < 3; ++i) {
    const Json& c = (*it)[static_cast<std::size_t>(i)];
    if (!c.is_number()) return std::nullopt;
    const double v = c.get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    // Channels are clamped and truncated: 300.7 gives 255 and 12.9 gives 12.
    rgb[i] = static_cast<int>(std::clamp(v, 0.0, 255.0));
  }
  return ElementRgb{rgb[0], rgb[1], rgb[2]};
}

double dist(Vec2 a, Vec2 b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Least distance to the segments of a chain of screen positions.
double chain_distance(Vec2 c, const std::vector<Vec2>& chain) {
  double best = kInf;
  // A chain with fewer than two points gives infinity, which no limit accepts.
  for (std::size_t i = 1; i < chain.size(); ++i) best = std::min(best, distance_to_segment(c, chain[i - 1], chain[i]));
  return best;
}

double estimated_width(const QString& text, double height_px) {
  // Each character is taken as 0.6 of the height wide: five characters at 20 px give 60 px.
  return text_characters(text) * 0.6 * height_px;
}

// Reads the kinds. Each sets `failure` on the first thing it cannot use and
// fills what it read before.
class Reader {
 public:
  explicit Reader(ElementRecord& r) : r_(r), d_(r.element->data) {}

  void read() {
    // Unknown types fail first; data that is not a map fails as missing_key.
    if (r_.kind == ElementKind::unknown) return fail(ReadFailure::wrong_kind);
    if (!d_.is_object()) return fail(ReadFailure::missing_key);
    switch (r_.kind) {
      case ElementKind::line:
        return ends("p1", "p2");
      case ElementKind::stationing_mark:
        r_.color = stored_color(d_);
        return ends("start", "end");
      case ElementKind::polyline:
        return polyline();
      case ElementKind::arc:
        return arc();
      case ElementKind::circle:
        return circle();
      case ElementKind::text:
        return text();
      case ElementKind::stationing_text:
        r_.color = stored_color(d_);
        r_.font_m = lenient_number("font_size", kStationingFontM);
        return text();
      case ElementKind::coord_leader:
        return leader();
      case ElementKind::floor_height_mark:
      case ElementKind::slope_height_mark:
        return height_mark();
      case ElementKind::water_edge_mark:
        return water_edge();
      case ElementKind::unknown:
        break;
    }
  }

 private:
  void fail(ReadFailure f) {
    // Only the first failure is kept, so the record reports the earliest problem met.
    if (r_.failure == ReadFailure::none) r_.failure = f;
  }

  // Why a stored value is no readable pair: one value only is a pair too
  // short; anything else is not a number.
  static ReadFailure unreadable_pair(const Json& v) {
    // [5] is a short pair; ["a", 1], a text or a map without finite east and north is not a
    // number.
    return v.is_array() && v.size() == 1 ? ReadFailure::short_pair : ReadFailure::not_a_number;
  }

  std::optional<Vec2> pair(const char* key) {
    const auto it = d_.find(key);
    if (it == d_.end()) {
      fail(ReadFailure::missing_key);
      return std::nullopt;
    }
    // Strict reading: a pair with NaN or infinite coordinates fails here.
    const auto p = element_pair(*it);
    if (!p) fail(unreadable_pair(*it));
    return p;
  }

  // A number the canvas takes as stored, or `fallback` when the key is
  // absent; what a writer cannot take goes to `value_failure`.
  double lenient_number(const char* key, double fallback) {
    const auto it = d_.find(key);
    // An absent key is no failure; a wrong type goes to value_failure and leaves `failure`
    // untouched.
    if (it == d_.end()) return fallback;
    if (!it->is_number()) {
      if (r_.value_failure == ReadFailure::none) r_.value_failure = ReadFailure::wrong_kind;
      return fallback;
    }
    const double v = it->get<double>();
    if (!std::isfinite(v) && r_.value_failure == ReadFailure::none) r_.value_failure = ReadFailure::not_a_number;
    // A non-finite number is returned as stored; the measures fall back with finite_or where it
    // matters.
    return v;
  }

  QString text_of(const char* key) {
    const auto it = d_.find(key);
    if (it == d_.end()) {
      fail(ReadFailure::missing_key);
      return {};
    }
    // A non-string value fails, but reading goes on and yields an empty text.
    if (!it->is_string()) fail(ReadFailure::missing_field);
    return element_text(d_, key);
  }

  void ends(const char* from, const char* to) {
    const auto a = pair(from);
    const auto b = pair(to);
    // The chain is set only when both ends read; each failed end was already recorded by pair.
    if (a && b) r_.chain = {*a, *b};
  }

  void polyline() {
    r_.regular = element_flag(d_, "is_regular_polyline");
    r_.polygon = element_flag(d_, "is_polygon");
    const auto hatching = d_.find("hatching");
    r_.hatching_key = hatching != d_.end();
    // Malformed rungs are dropped without a failure; only pairs of two readable points are kept.
    if (hatching != d_.end() && hatching->is_array())
      for (const Json& rung : *hatching)
        if (rung.is_array() && rung.size() == 2)
          if (auto a = element_pair(rung[0]))
            if (auto b = element_pair(rung[1])) r_.rungs.push_back({*a, *b});
    const auto points = d_.find("points");
    if (points == d_.end()) {
      // Stairs rungs alone still draw.
      if (r_.rungs.empty()) fail(ReadFailure::missing_key);
      return;
    }
    if (!points->is_array()) return fail(ReadFailure::missing_field);
    r_.chain.reserve(points->size());
    for (const Json& v : *points) {
      // Unreadable vertices are left out of the chain, each one reporting a failure of which only
      // the first is kept.
      if (auto p = element_pair(v))
        r_.chain.push_back(*p);
      else
        fail(unreadable_pair(v));
    }
    // A single vertex draws nothing, but rungs alone are enough.
    if (r_.chain.size() < 2 && r_.rungs.empty()) fail(ReadFailure::missing_field);
    const std::vector<Vec2>& c = r_.chain;
    // More than two points are needed: a two-point chain with equal ends is not closed.
    r_.closed = c.size() > 2 && std::abs(c.front().x - c.back().x) <= kClosedTolM &&
                std::abs(c.front().y - c.back().y) <= kClosedTolM;
    // Decided from the raw data, independent of which vertices read above.
    r_.filled = is_filled_polyline(*r_.element);
  }

  void arc() {
    const auto g = arc_geometry_from_data(d_);
    // Every problem with the arc's geometry is reported as other.
    if (!g) return fail(ReadFailure::other);
    r_.anchor = {g->cx, g->cy};
    r_.anchored = true;
    r_.radius = g->radius;
    r_.start_deg = g->start_angle;
    r_.end_deg = g->end_angle;
    r_.chain = build_arc_points(*g);
    // Too few points to draw the curve.
    if (r_.chain.size() < 2) fail(ReadFailure::other);
  }

  void circle() {
    // The centre is looked up first, so its failure wins over a radius failure.
    const auto c = pair("center");
    const auto it = d_.find("radius");
    if (it == d_.end()) return fail(ReadFailure::missing_key);
    const auto r = element_number(d_, "radius");
    // A radius that is no number or not finite.
    if (!r) return fail(ReadFailure::not_a_number);
    // The centre's failure is already recorded.
    if (!c) return;
    r_.anchor = *c;
    r_.anchored = true;
    r_.radius = *r;
    // The radius is stored even when it is zero or negative, but the record fails.
    if (!(*r > 0.0)) fail(ReadFailure::other);
  }

  void text() {
    const auto pos = pair("position");
    // A bad position is recorded but the text is still read, so the record keeps what it could.
    if (pos) {
      r_.anchor = *pos;
      r_.anchored = true;
    }
    r_.text = text_of("text");
    // An empty text fails even when a string is stored.
    if (r_.text.isEmpty()) fail(ReadFailure::missing_field);
    r_.rotation = lenient_number("rotation", 0.0);
  }

  void leader() {
    const auto it = d_.find("point");
    // Read without failing: an absent or unreadable point leaves the leader without its line.
    const auto point = it == d_.end() ? std::nullopt : element_pair(*it);
    const auto pos = pair("text_position");
    // The text position is required; pair has already recorded why it is missing.
    if (!pos) return;
    r_.anchor = *pos;
    r_.anchored = true;
    // Without its point a leader still shows its coordinates.
    if (point) r_.chain = {*point, *pos};
    r_.text = element_text(d_, "north_text");
    r_.text2 = element_text(d_, "east_text");
  }

  void height_mark() {
    const auto it = d_.find("position");
    if (it == d_.end()) return fail(ReadFailure::missing_key);
    // stored_pair accepts non-finite values, so the position is checked here.
    const auto pos = stored_pair(*it);
    if (!pos || !finite(*pos)) return fail(unreadable_pair(*it));
    r_.anchor = *pos;
    r_.anchored = true;
    r_.text = element_text(d_, "text");
    r_.rotation = lenient_number("rotation", 0.0);
    const auto local = d_.find("text_local_position");
    // May be absent or non-finite; the measure checks it before use.
    if (local != d_.end()) r_.text_local = stored_pair(*local);
    if (r_.kind == ElementKind::floor_height_mark) {
      const auto tri = d_.find("triangle_local_vertices");
      r_.has_triangle = tri != d_.end() && tri->is_array() && !tri->empty();
      // Unreadable vertices are skipped; has_triangle stays true for any non-empty array even when
      // no vertex reads.
      if (r_.has_triangle)
        for (const Json& v : *tri)
          if (auto p = stored_pair(v)) r_.triangle.push_back(*p);
    } else {
      // A stored NaN is kept; the measure falls back with finite_or.
      r_.ring_radius_m = stored_number(d_, "circle_radius", kSlopeCircleRadiusM);
    }
  }

  void water_edge() {
    const auto it = d_.find("position");
    if (it == d_.end()) return fail(ReadFailure::missing_key);
    // Laid out at scale 1000 with default ratios only to check the data and find the centre;
    // picking lays it out again with the real scale and ratios.
    const auto layout = water_edge_layout_from_data(d_, 1000.0, FontRatios{});
    if (!layout) return fail(ReadFailure::not_a_number);
    r_.anchor = layout->center;
    r_.anchored = true;
    r_.text = element_text(d_, "top_text");
    r_.text2 = element_text(d_, "bottom_text");
  }

  ElementRecord& r_;
  const Json& d_;
};

void set_box(ElementRecord& r) {
  // A lone polyline vertex is not drawn, so it widens no box.
  if (r.chain.size() >= 2)
    for (const Vec2& v : r.chain) r.box.add(v);
  for (const ElementSegment& s : r.rungs) {
    r.box.add(s.a);
    r.box.add(s.b);
  }
  // A circle's box is the square around it, added only once the record read without failure.
  if (r.kind == ElementKind::circle && r.ok()) {
    r.box.add({r.anchor.x - r.radius, r.anchor.y - r.radius});
    r.box.add({r.anchor.x + r.radius, r.anchor.y + r.radius});
  }
}

// ---- pick distances, by kind ----

class Measure {
 public:
  Measure(const ElementRecord& r, const PickView& view, Vec2 click, double k, const std::optional<FontRatios>& water)
      : r_(r), view_(view), c_(click), k_(k), h_(plain_text_height_m(k) * view.scale), water_(water) {}

  std::optional<PickMeasure> measure() const {
    switch (r_.kind) {
      case ElementKind::line:
      case ElementKind::stationing_mark:
        return PickMeasure{distance_to_segment(c_, at(r_.chain[0]), at(r_.chain[1]))};
      case ElementKind::polyline:
        return polyline();
      case ElementKind::circle:
        // Distance to the outline, not the centre: a click at the centre of a 10 px circle is 10
        // px away.
        return PickMeasure{std::abs(dist(c_, at(r_.anchor)) - r_.radius * view_.scale)};
      case ElementKind::arc:
        return screen_chain(r_.chain);
      case ElementKind::text:
        // A plain text is picked within half its estimated width of the anchor.
        return text(h_, 0.5);
      case ElementKind::stationing_text:
        return text(stationing_text_height_m(r_) * view_.scale, 0.7);
      case ElementKind::coord_leader:
        return leader();
      case ElementKind::floor_height_mark:
        return height_mark(0.5 * kFloorTriangleSideM * k_);
      case ElementKind::slope_height_mark:
        return height_mark(finite_or(r_.ring_radius_m, kSlopeCircleRadiusM));
      case ElementKind::water_edge_mark:
        return water_edge();
      case ElementKind::unknown:
        break;
    }
    return std::nullopt;
  }

 private:
  Vec2 at(Vec2 w) const { return view_.to_screen(w); }

  PickMeasure screen_chain(const std::vector<Vec2>& world) const {
    std::vector<Vec2> screen;
    screen.reserve(world.size());
    for (const Vec2& w : world) screen.push_back(at(w));
    return {chain_distance(c_, screen)};
  }

  std::optional<PickMeasure> polyline() const {
    if (r_.chain.size() < 2) return std::nullopt;
    std::vector<Vec2> screen;
    // A stored closed ring drops its repeated last point; the closing side is added back below.
    const std::size_t n = r_.closed ? r_.chain.size() - 1 : r_.chain.size();
    screen.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) screen.push_back(at(r_.chain[i]));
    // The closing side is measured for every polyline of three or more
    // vertices, stored closed or not.
    if (screen.size() >= 3) screen.push_back(screen.front());
    return PickMeasure{chain_distance(c_, screen)};
  }

  PickMeasure text(double height_px, double share) const {
    // Ten characters at 20 px give 120 px of width; with share 0.5 the limit is 60 px, never less
    // than the tolerance.
    return {dist(c_, at(r_.anchor)), std::max(kPickTolerancePx, share * estimated_width(r_.text, height_px))};
  }

  std::optional<PickMeasure> leader() const {
    if (r_.chain.size() != 2) return std::nullopt;
    const Vec2 p = at(r_.chain[0]), s = at(r_.anchor);
    const double g = kLeaderGapM * k_ * view_.scale;
    // The line from the point to the text position, and the point itself.
    double best = std::min(distance_to_segment(c_, p, s), dist(c_, p));
    if (!r_.text.isEmpty() && !r_.text2.isEmpty()) {
      // The underline runs right from the anchor, as long as the wider text plus the gap.
      const double length = std::max(estimated_width(r_.text, h_), estimated_width(r_.text2, h_)) + g;
      best = std::min(best, distance_to_segment(c_, s, {s.x + length, s.y}));
    }
    // Two spots one gap to the right of the anchor, one above and one below it on screen.
    best = std::min(best, dist(c_, {s.x + g, s.y - g}));
    best = std::min(best, dist(c_, {s.x + g, s.y + g}));
    return PickMeasure{best, kMarkLimitPx};
  }

  // Ring of `ring_radius_m` around the position, and the text anchor when
  // the click lies within its reach.
  PickMeasure height_mark(double ring_radius_m) const {
    const Vec2 pos = r_.anchor;
    double best = std::abs(dist(c_, at(pos)) - ring_radius_m * view_.scale);
    if (!r_.text.isEmpty() && r_.text_local && finite(*r_.text_local)) {
      const Vec2 local = *r_.text_local;
      // Degrees to radians.
      const double a = finite_or(r_.rotation, 0.0) * M_PI / 180.0;
      // Local (x, y up) turned clockwise by the rotation.
      const Vec2 world{pos.x + local.x * std::cos(a) + local.y * std::sin(a),
                       pos.y - local.x * std::sin(a) + local.y * std::cos(a)};
      const double to_text = dist(c_, at(world));
      // The text counts only within 0.7 of its width; otherwise only the ring is measured.
      if (to_text <= std::max(kPickTolerancePx, 0.7 * estimated_width(r_.text, h_))) best = std::min(best, to_text);
    }
    return PickMeasure{best, kMarkLimitPx};
  }

  // The ring, the line and the two text boxes of the mark's layout.
  std::optional<PickMeasure> water_edge() const {
    if (!water_) return std::nullopt;
    // k × 1000 is the survey scale the layout expects.
    const std::optional<WaterEdgeGeometry> g = water_edge_layout(r_, k_ * 1000.0, *water_);
    if (!g) return std::nullopt;
    double best = std::abs(dist(c_, at(g->center)) - g->circle_radius * view_.scale);
    best = std::min(best, distance_to_segment(c_, at(g->line_start), at(g->line_end)));
    for (const auto& [pos, width] :
         {std::pair{g->top_text_pos, g->top_text_width}, std::pair{g->bottom_text_pos, g->bottom_text_width}}) {
      // Zero, negative and NaN widths are skipped.
      if (!(width > 0.0)) continue;
      // North up: the box's top edge is the smaller screen y.
      const Vec2 low = at(pos), high = at({pos.x + width, pos.y + g->text_height});
      const double dx = std::max({low.x - c_.x, 0.0, c_.x - high.x});
      // high.y is the top edge on screen, so the vertical distance is taken against it first.
      const double dy = std::max({high.y - c_.y, 0.0, c_.y - low.y});
      best = std::min(best, std::hypot(dx, dy));
    }
    return PickMeasure{best, kMarkLimitPx};
  }

  const ElementRecord& r_;
  const PickView& view_;
  Vec2 c_;
  double k_;
  double h_;  // the plain text height in pixels
  const std::optional<FontRatios>& water_;
};

}  // namespace

const char* element_kind_name(ElementKind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  // Unknown kinds have no name and give the empty string.
  return "";
}

void ElementBox::add(Vec2 v) {
  if (empty) {
    // The first point sets both bounds.
    min_x = max_x = v.x;
    min_y = max_y = v.y;
    empty = false;
    return;
  }
  min_x = std::min(min_x, v.x);
  max_x = std::max(max_x, v.x);
  min_y = std::min(min_y, v.y);
  max_y = std::max(max_y, v.y);
}

ElementKind read_element_kind(const DrawElement& element) {
  // A stored element without a type is a line.
  if (element.element_type.isEmpty()) return ElementKind::line;
  for (const KindName& k : kKindNames)
    if (element.element_type == QLatin1String(k.name)) return k.kind;
  return ElementKind::unknown;
}

ElementRecord read_element(const DrawElementPtr& element) {
  ElementRecord r;
  r.element = element;
  if (!element) {
    // A null handle fails as missing_key and gets no kind, geometry or box.
    r.failure = ReadFailure::missing_key;
    return r;
  }
  r.kind = read_element_kind(*element);
  r.drawn = element->draw;
  // The box comes after reading because it uses the chain, rungs and radius the reader filled.
  Reader(r).read();
  set_box(r);
  return r;
}

ElementRecord read_element(const DrawElement& element) {
  // The aliasing constructor with an empty owner gives a pointer that owns nothing, so the record
  // must not be used after `element` is gone.
  return read_element(DrawElementPtr(DrawElementPtr(), const_cast<DrawElement*>(&element)));
}

double plain_text_height_m(double k) {
  return kElementTextHeightM * k;
}

double stationing_text_height_m(const ElementRecord& r) {
  // A stationing text without a finite size uses 3 m, independent of k.
  return finite_or(r.font_m, kStationingFontM);
}

std::optional<WaterEdgeGeometry> water_edge_layout(const ElementRecord& r, double survey_scale, FontRatios ratios) {
  if (r.kind != ElementKind::water_edge_mark || !r.element) return std::nullopt;
  return water_edge_layout_from_data(r.element->data, survey_scale, ratios);
}

double text_characters(const QString& text) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!text.at(i).isLowSurrogate()) ++n;
  return static_cast<double>(n);
}

ElementPickBox element_pick_box(const ElementRecord& r) {
  ElementPickBox b;
  // Hidden or failed records keep the default box.
  if (!r.drawn || !r.ok()) return b;
  switch (r.kind) {
    case ElementKind::line:
    case ElementKind::stationing_mark:
    case ElementKind::polyline:
    case ElementKind::arc:
    case ElementKind::circle:
      if (r.box.empty) return b;  // nothing drawn, nothing to pick
      b.reach = ElementPickBox::tolerance;
      b.min_x = r.box.min_x;
      b.min_y = r.box.min_y;
      b.max_x = r.box.max_x;
      b.max_y = r.box.max_y;
      return b;
    case ElementKind::text:
    case ElementKind::stationing_text: {
      // Texts are measured from their anchor, within a share of their estimated width.
      const bool plain = r.kind == ElementKind::text;
      b.reach = plain ? ElementPickBox::plain_text : ElementPickBox::text;
      b.min_x = b.max_x = r.anchor.x;
      b.min_y = b.max_y = r.anchor.y;
      // Reach in metres: for plain texts at 1:1000, multiplied by k when picking; ten plain
      // characters give 0.5 × 10 × 0.6 × 2 = 6 m.
      b.text_m = plain ? 0.5 * text_characters(r.text) * 0.6 * plain_text_height_m(1.0)
                       : 0.7 * text_characters(r.text) * 0.6 * stationing_text_height_m(r);
      return b;
    }
    default:
      // Leaders and marks have no box and are always measured exactly.
      b.reach = ElementPickBox::always;
      return b;
  }
}

ElementRecordList read_element_list(const DrawElementList& elements) {
  ElementRecordList out;
  out.records.reserve(elements.size());
  out.pick_boxes.reserve(elements.size());
  for (const DrawElementPtr& e : elements.handles()) {
    out.records.push_back(read_element(e));
    out.pick_boxes.push_back(element_pick_box(out.records.back()));
  }
  out.by_element.reserve(out.records.size());
  // (address, index) pairs sorted so find can search them by halving.
  for (std::size_t i = 0; i < out.records.size(); ++i) out.by_element.emplace_back(out.records[i].element.get(), i);
  std::sort(out.by_element.begin(), out.by_element.end());
  return out;
}

const ElementRecord* ElementRecordList::find(const DrawElement* element) const {
  const auto it =
      std::lower_bound(by_element.begin(), by_element.end(), std::pair<const DrawElement*, std::size_t>{element, 0});
  return it != by_element.end() && it->first == element ? &records[it->second] : nullptr;
}

std::shared_ptr<const ElementRecordList> shared_element_records(const PlanModel& model) {
  // One cache for the whole process: alternating between models rereads the list each time.
  static std::mutex mutex;
  static struct {
    const PlanModel* model = nullptr;
    std::uint64_t revision = 0;
    const void* list = nullptr;
    std::shared_ptr<const ElementRecordList> records;
  } cache;
  // The lock is held through the rebuild, so concurrent callers neither read the list twice nor
  // see a half-updated cache.
  const std::lock_guard<std::mutex> lock(mutex);
  const auto& handles = model.draw_elements.handles();
  const std::uint64_t revision = model.revision(ModelList::draw_elements);
  // The first and last element too: another model may reuse an address and
  // a revision number.
  const bool same = cache.records && cache.model == &model && cache.revision == revision &&
                    cache.list == handles.data() && cache.records->records.size() == handles.size() &&
                    (handles.empty() || (cache.records->records.front().element == handles.front() &&
                                         cache.records->records.back().element == handles.back()));
  if (!same) {
    cache.records = std::make_shared<const ElementRecordList>(read_element_list(model.draw_elements));
    cache.model = &model;
    cache.revision = revision;
    cache.list = handles.data();
  }
  // Callers hold a shared pointer, so a list they use survives a later rebuild of the cache.
  return cache.records;
}

std::optional<PickMeasure> pick_distance(const ElementRecord& r, const PickView& view, Vec2 click, double k,
                                         const std::optional<FontRatios>& water_edge_ratios) {
  // Hidden or failed records are never picked.
  if (!r.drawn || !r.ok()) return std::nullopt;
  return Measure(r, view, click, k, water_edge_ratios).measure();
}

}  // namespace karvel
