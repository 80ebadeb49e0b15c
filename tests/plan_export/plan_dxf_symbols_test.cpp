// The plan drawing's area and relief symbols: the vegetation grids, the
// pattern files, the node cap, the stone clipping and its HATCH batches,
// landslides with the contours inside them, gravel, talus, boulders, the
// relief symbols' order and masks, and the drawing as ezdxf and GDAL read it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "contouring/contour_smoothing.h"
#include "core/json_text.h"
#include "dxf_walk.h"
#include "plan_dxf_support.h"
#include "plan_export/landslide_clip.h"
#include "plan_export/plan_dxf.h"
#include "plan_export/stone_clip.h"
#include "symbols/area_patterns.h"

using namespace karvel;
using karvel::testing::expect_sound_structure;
using karvel::testing::hatch_paths;
using karvel::testing::on_layer;
using karvel::testing::plan_text;
using karvel::testing::value_of;

namespace {

constexpr DxfVersion kVersions[] = {DxfVersion::r2000, DxfVersion::r2004, DxfVersion::r2007, DxfVersion::r2010};
const Polyline kRect16x24 = {{0, 0}, {16, 0}, {16, 24}, {0, 24}};

void add_area(PlanModel& m, AreaKind kind, const Polyline& outline, std::vector<TalusCircle> circles = {}) {
  AreaSymbol a;
  for (const Vec2& v : outline) a.contour.push_back(m.new_point(QStringLiteral("a"), v.y, v.x, 0.0));
  a.circles = std::move(circles);
  m.areas(kind).push_back(a);
}

Polyline rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

PlanDxfOptions with_folder(const QString& folder) {
  PlanDxfOptions o;
  o.pattern_folders = QStringList{folder};
  return o;
}

// The folder of the program's own pattern files.
const QString kResources = QStringLiteral(KARVEL_SOURCE_DIR "/resources");

double polygon_area(const Polyline& p) {
  double a = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return std::abs(a) / 2.0;
}

// Inside the outline or within `tol` of one of its edges.
bool within(const Polyline& outline, const Vec2& p, double tol = 1e-6) {
  bool odd = false;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Vec2& a = outline[i];
    const Vec2& b = outline[(i + 1) % outline.size()];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) <= tol) return true;
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + dx * (p.y - a.y) / dy) odd = !odd;
  }
  return odd;
}

// The pattern entities of the area kinds (every entity on the layer but the outlines).
std::vector<const DxfEntity*> pattern_entities(const DxfDrawing& d, const std::string& layer) {
  std::vector<const DxfEntity*> out;
  for (const DxfEntity* e : on_layer(d, layer))
    if (e->type != "LWPOLYLINE") out.push_back(e);
  return out;
}

// Nodes per kind on small fixtures: how many entities of each type the
// pattern gets and where its entities start. (Tree circles are queued for
// the fill flush and not counted here; the sparse-forest strokes show the
// forest grid.)
TEST(PlanDxfVegetation, GridsPerKind) {
  const Polyline triangle = {{0, 10}, {5, 0}, {5, 20}};
  const struct {
    const char* what;
    AreaKind kind;
    const char* scale;
    Polyline outline;
    std::map<std::string, std::size_t> counts;
    std::vector<Vec2> starts;  // the first points of the first entities, when given
  } cases[] = {
      {"sparse forest",
       AreaKind::sparse_forest,
       "1000",
       kRect16x24,
       {{"LINE", 4}},
       {{0, -1}, {0, 11}, {8, 5}, {8, 17}}},
      {"sparse forest, triangle", AreaKind::sparse_forest, "1000", triangle, {{"LINE", 0}}, {}},
      {"garden",
       AreaKind::garden,
       "1000",
       kRect16x24,
       {{"CIRCLE", 12}},
       {{0, 0}, {0, 6}, {0, 12}, {0, 18}, {6, 0}, {6, 6}, {6, 12}, {6, 18}, {12, 0}}},
      {"garden at 1:500", AreaKind::garden, "500", kRect16x24, {{"CIRCLE", 48}}, {{0, 0}, {0, 3}}},
      {"windfall", AreaKind::windfall, "1000", kRect16x24, {{"LINE", 12}}, {{-0.8, 0}, {-0.8, 0}, {-0.8, 8}}},
      {"clearcut", AreaKind::clearcut, "1000", kRect16x24, {{"LINE", 12}}, {{-0.9, 0}, {-0.9, 0}, {-0.9, 8}}},
      {"grass", AreaKind::grass, "1000", kRect16x24, {{"LINE", 12}}, {{0, -0.6}, {0.8, -0.6}, {0, 11.4}}},
      {"tall grass", AreaKind::tall_grass, "1000", kRect16x24, {{"LINE", 18}}, {{0, -0.8}, {0.8, -0.8}, {1.6, -0.8}}},
      {"bog", AreaKind::bog, "1000", kRect16x24, {{"LINE", 15}}, {{-0.4, 0}, {-1.2, 1}, {-2, 2}, {-0.4, 10}}},
      {"lawn",
       AreaKind::lawn,
       "1000",
       kRect16x24,
       {{"LINE", 16}, {"CIRCLE", 16}},
       {{0, 0}, {0, 0}, {-0.7, 0}, {0.7, 0}}},
      {"bushes", AreaKind::bush, "1000", kRect16x24, {{"CIRCLE", 5}, {"HATCH", 30}}, {{0, 0}}},
      {"reed", AreaKind::reed, "1000", kRect16x24, {{"HATCH", 18}}, {}},
      // Over the node cap (k = 0.001): the outline alone.
      {"garden over the cap", AreaKind::garden, "0.5", rect(0, 0, 100, 100), {{"CIRCLE", 0}}, {}},
      {"bushes over the cap", AreaKind::bush, "0.5", rect(0, 0, 100, 100), {{"CIRCLE", 0}, {"HATCH", 0}}, {}},
  };
  for (const auto& c : cases) {
    PlanModel m;
    m.survey_scale = QString::fromLatin1(c.scale);
    add_area(m, c.kind, c.outline);
    const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, with_folder(kResources)));
    const auto pattern = pattern_entities(d, "Vegetation");
    for (const auto& [kind, count] : c.counts) {
      const auto& type = kind;  // a lambda may not capture a structured binding before C++20
      const auto n = std::count_if(pattern.begin(), pattern.end(), [&](const DxfEntity* e) { return e->type == type; });
      EXPECT_EQ(static_cast<std::size_t>(n), count) << c.what << " " << type;
    }
    ASSERT_GE(pattern.size(), c.starts.size()) << c.what;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      EXPECT_NEAR(pattern[i]->point(10)->x, c.starts[i].x, 1e-9) << c.what << " " << i;
      EXPECT_NEAR(pattern[i]->point(10)->y, c.starts[i].y, 1e-9) << c.what << " " << i;
    }
    ASSERT_EQ(on_layer(d, "Vegetation", "LWPOLYLINE").size(), 1u) << c.what;
  }
}

// Tree circles wait in the fill queue: the forest grid's four nodes on the
// 16 x 24 rectangle, written after the windfall lines and the drawing
// elements' fills, before the clearcut outline.
TEST(PlanDxfVegetation, TreeCirclesFollowTheFillsAndTheWindfallLines) {
  PlanModel m;
  add_area(m, AreaKind::forest, kRect16x24);
  add_area(m, AreaKind::windfall, rect(100, 0, 116, 24));
  add_area(m, AreaKind::clearcut, rect(200, 0, 216, 24));
  m.draw_elements.push_back(DrawElement(
      QStringLiteral("polyline"), parse_json_text(R"({"points": [[0,0],[8,0],[8,6],[0,0]], "is_polygon": true})")));
  m.touch_all();
  const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, with_folder(kResources)));
  const auto& all = d.model_space();
  std::vector<Vec2> circles;
  std::size_t first_circle = all.size(), last_windfall_line = 0, clearcut_outline = 0, fill = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const DxfEntity& e = *all[i];
    const std::string layer = value_of(e, 8);
    if (e.type == "CIRCLE" && layer == "Vegetation") {
      circles.push_back({e.point(10)->x, e.point(10)->y});
      first_circle = std::min(first_circle, i);
    } else if (e.type == "LINE" && layer == "Vegetation" && e.point(10)->x >= 99 && e.point(10)->x < 199) {
      last_windfall_line = i;
    } else if (e.type == "LWPOLYLINE" && layer == "Vegetation" && value_of(e, 10).rfind("200", 0) == 0) {
      clearcut_outline = i;
    } else if (e.type == "HATCH" && layer == "Draw") {
      fill = std::min(fill, i);
    }
  }
  const std::vector<Vec2> expected{{0, 0}, {0, 12}, {8, 6}, {8, 18}};
  ASSERT_EQ(circles.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(circles[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(circles[i].y, expected[i].y, 1e-9) << i;
  }
  EXPECT_LT(fill, first_circle);
  EXPECT_GT(last_windfall_line, 0u);
  EXPECT_LT(last_windfall_line, first_circle);
  EXPECT_GT(clearcut_outline, first_circle);
}

// Outlines: a closed copy without the flag, dashed at 0.05, 0.10 mm; bog
// green, every other kind black, their patterns alike.
TEST(PlanDxfVegetation, OutlineLookAndColours) {
  const struct {
    AreaKind kind;
    Polyline outline;
    std::size_t vertices;
    int aci;
  } cases[] = {{AreaKind::bog, kRect16x24, 5, 3},
               {AreaKind::grass, kRect16x24, 5, 7},
               {AreaKind::lawn, {{0, 0}, {16, 0}, {16, 24}, {0, 24}, {0, 0}}, 5, 7}};
  for (const auto& c : cases) {
    PlanModel m;
    add_area(m, c.kind, c.outline);
    const DxfDrawing d = parse_dxf(plan_text(m));
    const auto outlines = on_layer(d, "Vegetation", "LWPOLYLINE");
    ASSERT_EQ(outlines.size(), 1u);
    const DxfEntity& o = *outlines[0];
    EXPECT_EQ(o.points(10).size(), c.vertices);
    EXPECT_EQ(o.number(70, -1), 0);
    EXPECT_EQ(o.number(62, 0), c.aci);
    EXPECT_EQ(value_of(o, 6), "DASHED");
    EXPECT_EQ(o.number(48, 0), 0.05);
    EXPECT_EQ(o.number(370, 0), 9);
    for (const DxfEntity* e : pattern_entities(d, "Vegetation")) {
      EXPECT_EQ(e->number(62, 0), c.aci);
      EXPECT_FALSE(e->has(370));
      EXPECT_FALSE(e->has(6));
    }
  }
}

// A bush disc is a 32-gon of its radius about its centre, the first vertex due east.
TEST(PlanDxfVegetation, BushDiscs) {
  PlanModel m;
  add_area(m, AreaKind::bush, rect(0, 0, 5, 5));
  const DxfDrawing d = parse_dxf(plan_text(m));
  const auto discs = on_layer(d, "Vegetation", "HATCH");
  ASSERT_EQ(discs.size(), 6u);
  const double a = -12.0 * M_PI / 180.0;
  const auto paths = hatch_paths(*discs[0]);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), 32u);
  EXPECT_NEAR(paths[0][0].x, 1.2 * std::cos(a) + 0.3, 1e-9);
  EXPECT_NEAR(paths[0][0].y, 1.2 * std::sin(a), 1e-9);
  EXPECT_NEAR(hatch_paths(*discs[1])[0][8].y, 2.4 * std::sin(a) + 0.16, 1e-9);
}

// A missing or unreadable pattern file drops only the patterns: reed and
// boulder areas keep their outlines.
TEST(PlanDxfPatternFiles, MissingOrBrokenDropsOnlyThePatterns) {
  const struct {
    const char* what;
    const char* reed;     // file text; null: no file
    const char* boulder;  // file text; null: no file
    bool patterns;
  } cases[] = {
      {"no files", nullptr, nullptr, false},
      {"not JSON", "{\"polyline_1\": [[0,", "{\"polyline\": ", false},
      {"not pairs of numbers", "{\"polyline_1\": [[0, \"a\"]], \"polyline_2\": [[0, 0]], \"polyline_3\": [[0, 0]]}",
       "{\"polyline\": {\"geometry\": {\"coordinates\": [[0, 0, 1]]}}}", false},
      {"a key missing", "{\"polyline_1\": [[0, 0]], \"polyline_2\": [[0, 0]]}", "{\"polyline\": {}}", false},
      {"readable", "", "", true},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    auto put = [&](const char* name, const char* text) {
      if (!text) return;
      const QString path = dir.filePath(QString::fromUtf8(name));
      if (*text == '\0') {
        ASSERT_TRUE(QFile::copy(kResources + QLatin1Char('/') + QString::fromUtf8(name), path));
        return;
      }
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(text);
    };
    put("камыш.json", c.reed);
    put("валун.json", c.boulder);
    PlanModel m;
    add_area(m, AreaKind::reed, kRect16x24);
    add_area(m, AreaKind::boulder, kRect16x24);
    add_area(m, AreaKind::gravel, rect(100, 0, 110, 10));
    const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, with_folder(dir.path())));
    EXPECT_EQ(on_layer(d, "Vegetation", "LWPOLYLINE").size(), 1u) << c.what;
    EXPECT_EQ(on_layer(d, "Vegetation", "HATCH").empty(), !c.patterns) << c.what;
    // The boulder outline and the gravel after it are written either way.
    EXPECT_EQ(on_layer(d, "Ground", "LWPOLYLINE").size(), 2u) << c.what;
    EXPECT_EQ(on_layer(d, "Ground", "SOLID").size(), 4u) << c.what;
    EXPECT_EQ(on_layer(d, "Ground", "HATCH").size(), c.patterns ? 4u + 11u : 4u) << c.what;
  }
}

// Ground grids over the node cap (a scale below 1 over a large area) leave
// each area its outline.
TEST(PlanDxfGround, NodeCapLeavesTheOutline) {
  for (AreaKind kind : {AreaKind::stone, AreaKind::gravel, AreaKind::boulder}) {
    PlanModel m;
    m.survey_scale = QStringLiteral("0.5");
    add_area(m, kind, rect(0, 0, 200, 200));
    const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, with_folder(kResources)));
    EXPECT_EQ(on_layer(d, "Ground", "LWPOLYLINE").size(), 1u) << area_kind_word(kind);
    EXPECT_EQ(pattern_entities(d, "Ground").size(), 0u) << area_kind_word(kind);
  }
}

// The L-shaped outline: the part of the stone pattern beyond x = 20 and
// y = 20 lies in the bay of the last fallback, which clips by half-planes.
const Polyline kL = {{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 40}, {0, 40}};

struct StoneRun {
  std::vector<Polyline> pieces;
  double area = 0.0;
};

StoneRun stone_pieces(bool geos, bool clipper, const Polyline& outline = kL) {
  PlanModel m;
  add_area(m, AreaKind::stone, outline);
  PlanDxfOptions options;
  options.stone_clip_geos = geos;
  options.stone_clip_clipper = clipper;
  const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, options));
  StoneRun run;
  for (const DxfEntity* h : on_layer(d, "Ground", "HATCH")) {
    EXPECT_EQ(h->number(62, 0), 7);
    EXPECT_EQ(h->number(75, -1), 2);
    for (Polyline& p : hatch_paths(*h)) {
      run.area += polygon_area(p);
      run.pieces.push_back(std::move(p));
    }
  }
  return run;
}

// Every choice keeps pieces inside the outline; GEOS and Clipper cut the
// bay like each other, and only the last fallback loses it.
TEST(PlanDxfStones, ClippingWithAndWithoutLibraries) {
  const StoneRun geos = stone_pieces(true, true);
  const StoneRun clipper = stone_pieces(false, true);
  const StoneRun own = stone_pieces(false, false);
  const struct {
    const char* what;
    const StoneRun& run;
    bool bay;
  } cases[] = {{"GEOS", geos, true}, {"Clipper", clipper, clipper_built_in()}, {"own", own, false}};
  for (const auto& c : cases) {
    ASSERT_FALSE(c.run.pieces.empty()) << c.what;
    bool in_bay = false;
    for (const Polyline& piece : c.run.pieces) {
      EXPECT_GE(piece.size(), 3u);
      for (const Vec2& v : piece) {
        EXPECT_TRUE(within(kL, v)) << c.what << " " << v.x << " " << v.y;
        in_bay = in_bay || v.x > 20.5 || v.y > 20.5;
      }
    }
    EXPECT_EQ(in_bay, c.bay) << c.what;
  }
  if (clipper_built_in()) EXPECT_NEAR(clipper.area, geos.area, 1e-3);
  EXPECT_LT(own.area, geos.area / 2);
  // A convex outline is cut alike by all three.
  const Polyline convex = {{0, 0}, {50, -5}, {60, 30}, {10, 35}};
  const double reference = stone_pieces(true, true, convex).area;
  EXPECT_NEAR(stone_pieces(false, true, convex).area, reference, 1e-3);
  EXPECT_NEAR(stone_pieces(false, false, convex).area, reference, 1e-3);
}

// Sutherland-Hodgman by either orientation of the boundary, and the cases
// that leave nothing.
TEST(PlanDxfStones, FallbackClip) {
  const Polyline square = rect(0, 0, 10, 10);
  const Polyline clockwise(square.rbegin(), square.rend());
  const Polyline across = {{-5, 5}, {5, -5}, {5, 5}};
  const struct {
    const char* what;
    Polyline subject, boundary;
    double area;
  } cases[] = {{"counter-clockwise", across, square, 25.0},
               {"clockwise", across, clockwise, 25.0},
               {"inside", {{1, 1}, {2, 1}, {1, 2}}, square, 0.5},
               {"outside", {{20, 20}, {21, 20}, {20, 21}}, square, 0.0},
               {"no subject", {}, square, 0.0},
               {"no boundary", across, {}, 0.0}};
  for (const auto& c : cases) {
    const Polyline cut = fallback_clip_polygon(c.subject, c.boundary);
    EXPECT_NEAR(cut.empty() ? 0.0 : polygon_area(cut), c.area, 1e-12) << c.what;
    if (c.area == 0.0) EXPECT_TRUE(cut.empty()) << c.what;
  }
}

// The columns start at the outline's west edge, the first unmirrored, the
// second mirrored and lifted by half a tile; a triangle wholly inside is
// its own piece.
TEST(PlanDxfStones, ColumnsFromTheWestEdge) {
  const StoneRun run = stone_pieces(true, true, rect(0, 0, 100, 50));
  auto placed = [](std::size_t i, double x, double y, bool mirrored) {
    const StoneTile tile = stone_tile(x, y, mirrored, 1.0);
    Polyline p;
    for (const Vec2& v : tile[i]) p.push_back({std::round(v.x * 1e6) / 1e6, std::round(v.y * 1e6) / 1e6});
    return p;
  };
  ASSERT_FALSE(run.pieces.empty());
  EXPECT_EQ(run.pieces[0], placed(0, 0.0, 0.0, false));
  const Polyline second = placed(0, 16.5, 4.45, true);
  EXPECT_NEAR(second[0].x, 16.5 + (15.328 - 1.598) / 15.328 * 16.5, 1e-6);
  EXPECT_NE(std::find(run.pieces.begin(), run.pieces.end(), second), run.pieces.end());
}

// An outline that the tile cuts into 1201 pieces: the slanted north edge
// lets them in one by one.
const Polyline kStoneBatchOutline = {{0, 0}, {200, 0}, {200, 73.255}, {0, 73.1}};

// 1201 pieces: the first piece's SOLIDs, a HATCH of 1200 paths, the other
// pieces' SOLIDs, then a HATCH of one path after its piece's SOLIDs.
TEST(PlanDxfStones, BatchesOf1200) {
  PlanModel m;
  add_area(m, AreaKind::stone, kStoneBatchOutline);
  const DxfDrawing d = parse_dxf(plan_text(m));
  std::vector<const DxfEntity*> hatches;
  std::vector<std::size_t> solids_before;  // SOLIDs before each HATCH
  std::size_t solids = 0;
  for (const DxfEntity* e : pattern_entities(d, "Ground")) {
    if (e->type == "SOLID") ++solids;
    if (e->type == "HATCH") {
      hatches.push_back(e);
      solids_before.push_back(solids);
    }
  }
  ASSERT_EQ(hatches.size(), 2u);
  const auto first = hatch_paths(*hatches[0]), second = hatch_paths(*hatches[1]);
  ASSERT_EQ(first.size(), 1200u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(hatches[0]->number(91, 0), 1200);
  EXPECT_EQ(solids_before[0], first[0].size() - 2);
  std::size_t fans = 0;
  for (const Polyline& p : first) fans += p.size() - 2;
  EXPECT_EQ(solids_before[1], fans + second[0].size() - 2);
  EXPECT_EQ(solids, solids_before[1]);
}

// Ten samples a span; a span across the seam unless the outline ends within
// 0.001 m of its start, where a straight segment closes it. Mask, then the
// closed outline with the line-type generation flag.
TEST(PlanDxfLandslides, PathMaskAndOutline) {
  const struct {
    const char* what;
    Polyline outline;
    std::size_t points;
  } cases[] = {{"open", {{0, 0}, {30, 0}, {15, 20}}, 31},
               {"ends together", {{0, 0}, {30, 0}, {15, 20}, {0.0005, 0}}, 32},
               {"ends 1 mm apart", {{0, 0}, {30, 0}, {15, 20}, {0.001, 0}}, 41}};
  for (const auto& c : cases) {
    for (DxfVersion version : {DxfVersion::r2000, DxfVersion::r2010}) {
      PlanModel m;
      add_area(m, AreaKind::landslide, c.outline);
      const std::string text = plan_text(m, version);
      const DxfDrawing d = parse_dxf(text);
      const auto relief = on_layer(d, "Relief");
      ASSERT_EQ(relief.size(), 2u) << c.what;
      const DxfEntity &mask = *relief[0], &outline = *relief[1];
      ASSERT_EQ(mask.type, "HATCH");
      ASSERT_EQ(outline.type, "LWPOLYLINE");
      const auto path = outline.points(10);
      ASSERT_EQ(path.size(), c.points) << c.what;
      EXPECT_EQ(path.front().x, path.back().x);
      EXPECT_EQ(path.front().y, path.back().y);
      EXPECT_EQ(hatch_paths(mask)[0].size(), c.points);
      EXPECT_EQ(outline.number(70, 0), 129);
      EXPECT_EQ(outline.number(62, 0), 33);
      EXPECT_EQ(outline.number(370, 0), 13);
      EXPECT_EQ(value_of(outline, 6), "DASHED");
      EXPECT_EQ(mask.number(75, 0), 2);
      EXPECT_EQ(mask.number(62, 0), version == DxfVersion::r2000 ? 9 : 7);
      EXPECT_EQ(mask.number(420, -1), version == DxfVersion::r2000 ? -1 : 0xFEFEFE);
      expect_sound_structure(text, version != DxfVersion::r2000);
    }
  }
}

// The contours redrawn inside: smoothed as displayed, cut at the outline;
// a line that crosses between two outside vertices is not redrawn.
TEST(PlanDxfLandslides, ContoursInside) {
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  add_area(m, AreaKind::landslide, rect(0, 0, 40, 40));
  ElevationContour thin, index;
  thin.elevation = 101.5;
  thin.polylines = {{{-100, 20}, {100, 20}},           // crosses between outside vertices
                    {{10, 10}, {20, 15}, {30, 10}},    // inside
                    {{-10, 30}, {20, 30}, {20, 60}}};  // enters and leaves
  index.elevation = 105.0;
  index.thick = true;
  index.polylines = {{{5, 5}, {35, 5}}, {{500, 500}, {600, 600}}};
  m.elevation_contours = {thin, index};
  PlanDxfOptions options;
  options.chaikin_iterations = 2;
  const DxfDrawing d = parse_dxf(plan_text(m, DxfVersion::r2010, options));
  auto runs = on_layer(d, "Relief", "LWPOLYLINE");
  ASSERT_EQ(runs.size(), 4u);  // the outline and three runs
  runs.erase(runs.begin());
  const Polyline inside = _smooth_contour_polyline(thin.polylines[1], 2);
  EXPECT_EQ(runs[0]->points(10).size(), inside.size());
  EXPECT_EQ(runs[0]->number(38, 0), 101.5);
  EXPECT_EQ(runs[0]->number(370, 0), 9);
  const auto enters = runs[1]->points(10);
  // Cut at the smoothed west side, which bulges out past x = 0.
  EXPECT_LT(enters.front().x, 0.0);
  EXPECT_GT(enters.front().x, -4.0);
  EXPECT_GT(enters.back().y, 40.0);
  EXPECT_EQ(runs[2]->number(370, 0), 30);
  EXPECT_EQ(runs[2]->number(38, 0), 105.0);
  for (const DxfEntity* r : runs) {
    EXPECT_EQ(r->number(62, 0), 33);
    EXPECT_EQ(r->number(70, 0), 128);
    EXPECT_NEAR(r->number(48, 0), 3 * 0.5 / 18, 1e-12);
    EXPECT_EQ(value_of(*r, 6), "DASHED");
  }
}

// The culled clip gives the very runs of the plain one, on rings and lines
// that wander in and out.
TEST(PlanDxfLandslides, CulledClipMatchesThePlainOne) {
  QRandomGenerator random(7);
  auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.generateDouble(); };
  std::size_t runs_seen = 0;
  for (int round = 0; round < 60; ++round) {
    const Polyline outline = [&] {
      Polyline ring;
      const int n = 3 + static_cast<int>(random.bounded(40));
      for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, r = uniform(5, 30);
        ring.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
      }
      return smooth_landslide_outline(ring, 10, true);
    }();
    const Polyline polygon(outline.begin(), outline.end() - 1);
    const PolygonRunClip clip(polygon);
    for (int l = 0; l < 20; ++l) {
      Polyline line{{uniform(0, 100), uniform(0, 100)}};
      const int steps = 1 + static_cast<int>(random.bounded(300));
      for (int i = 0; i < steps; ++i) line.push_back({line.back().x + uniform(-4, 4), line.back().y + uniform(-4, 4)});
      if (l == 0) line = {{0, 50}, {100, 50}, {100, 50.5}, {0, 50.5}};  // long segments across
      const auto plain = clip_polyline_to_polygon(line, polygon);
      ASSERT_EQ(clip.runs(line), plain) << round << " " << l;
      runs_seen += plain.size();
    }
  }
  EXPECT_GT(runs_seen, 500u);
}

// Gravel: the base triangle turned 25 degrees further clockwise at each
// placed node, as a SOLID and a HATCH, sized by k.
TEST(PlanDxfGround, GravelTurns) {
  const struct {
    const char* scale;
    double k;
  } cases[] = {{"1000", 1.0}, {"500", 0.5}};
  for (const auto& c : cases) {
    PlanModel m;
    m.survey_scale = QString::fromLatin1(c.scale);
    add_area(m, AreaKind::gravel, rect(0, 0, 20 * c.k, 20 * c.k));
    const DxfDrawing d = parse_dxf(plan_text(m));
    const auto solids = on_layer(d, "Ground", "SOLID");
    const auto hatches = on_layer(d, "Ground", "HATCH");
    ASSERT_EQ(solids.size(), hatches.size());
    ASSERT_GE(solids.size(), 3u);
    const double h = 2.0 * std::sqrt(1.75 * 0.3 * 0.5 * 0.95) / 0.8 * c.k;  // Heron, sides 1.45, 1.25, 0.8
    const Vec2 base[3] = {{-0.4 * c.k, -h / 2}, {0.4 * c.k, -h / 2}, {0.0, h / 2}};
    for (int n = 0; n < 3; ++n) {
      const Vec2 node{0.0, 5.0 * c.k * n};  // the first column inside starts at the south-west corner
      const double a = -25.0 * n * M_PI / 180.0;
      for (int corner = 0; corner < 4; ++corner) {
        const Vec2& b = base[std::min(corner, 2)];
        const auto p = solids[n]->point(10 + corner);
        EXPECT_NEAR(p->x, node.x + b.x * std::cos(a) - b.y * std::sin(a), 1e-9) << c.scale << " " << n;
        EXPECT_NEAR(p->y, node.y + b.x * std::sin(a) + b.y * std::cos(a), 1e-9) << c.scale << " " << n;
      }
      EXPECT_EQ(hatch_paths(*hatches[n])[0].size(), 4u);
    }
    EXPECT_EQ(solids[0]->number(62, 0), 33);
    EXPECT_EQ(solids[0]->number(420, 0), (120 << 16) | (72 << 8));
    const auto outline = on_layer(d, "Ground", "LWPOLYLINE");
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_NEAR(outline[0]->number(48, 0), 0.1 * c.k, 1e-12);
  }
}

// Talus: stored circles as a 32-gon HATCH and a CIRCLE; a radius of 0 or
// below is 0.1k; a circle that cannot be written is logged and skipped.
TEST(PlanDxfGround, TalusCircles) {
  PlanModel m;
  m.survey_scale = QStringLiteral("2000");
  add_area(m, AreaKind::talus, rect(0, 0, 10, 10),
           {{1, 1, 0.0}, {2, 2, -3.0}, {3, 3, 0.3}, {NAN, 4, 0.2}, {5, 5, 0.25}});
  QFile::remove(QStringLiteral("edgeflip_debug.log"));
  const DxfDrawing d = parse_dxf(plan_text(m));
  const auto circles = on_layer(d, "Ground", "CIRCLE");
  const auto hatches = on_layer(d, "Ground", "HATCH");
  const double radii[] = {0.2, 0.2, 0.3, 0.25};
  ASSERT_EQ(circles.size(), 4u);
  ASSERT_EQ(hatches.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(circles[i]->number(40, 0), radii[i]);
    const auto ring = hatch_paths(*hatches[i])[0];
    ASSERT_EQ(ring.size(), 32u);
    EXPECT_NEAR(ring[0].x - circles[i]->point(10)->x, radii[i], 1e-12);
    EXPECT_EQ(circles[i]->number(420, 0), (139 << 16) | (69 << 8) | 19);
    EXPECT_EQ(circles[i]->number(370, 0), 9);
  }
  const auto outline = on_layer(d, "Ground", "LWPOLYLINE");
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0]->number(70, 0), 1);
  EXPECT_EQ(outline[0]->points(10).size(), 5u);
  EXPECT_EQ(value_of(*outline[0], 6), "TALUS_1M_DASH");
  EXPECT_EQ(outline[0]->number(48, 0), 2.0);
  QFile log(QStringLiteral("edgeflip_debug.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[DXF][Talus][Circle][0] ValueError("))) << text.toStdString();
  EXPECT_EQ(text.count(QLatin1Char('\n')), 1);
}

ReliefSymbol relief(PlanModel& m, const Polyline& upper, const Polyline& lower, std::vector<HachureStroke> strokes,
                    std::vector<FortifiedCircle> circles = {}) {
  ReliefSymbol s;
  for (const Vec2& v : upper) s.upper.push_back(m.new_point(QStringLiteral("u"), v.y, v.x, 0.0));
  for (const Vec2& v : lower) s.lower.push_back(m.new_point(QStringLiteral("l"), v.y, v.x, 0.0));
  s.strokes = std::move(strokes);
  s.circles = std::move(circles);
  return s;
}

// All cliffs with strokes, rocks without, slopes, fortified slopes with
// dots, then the rock strokes; masks near-white (ACI 9 in R2000).
TEST(PlanDxfRelief, EntityOrderAndMasks) {
  for (DxfVersion version : kVersions) {
    PlanModel m;
    m.survey_scale = QStringLiteral("500");
    const Polyline up = {{0, 10}, {10, 10}}, down = {{0, 0}, {10, 0}};
    m.relief(ReliefKind::cliff).push_back(relief(m, up, down, {{1, 10, 1, 5}}));
    m.relief(ReliefKind::rock).push_back(relief(m, up, down, {{2, 10, 2, 8}, {3, 10, 3, 8}}));
    m.relief(ReliefKind::slope).push_back(relief(m, up, {{5, 0}}, {{4, 10, 4, 5}}));
    m.relief(ReliefKind::slope_fortified).push_back(relief(m, up, down, {}, {{6, 6, 0.0}, {7, 7, 0.3}}));
    const std::string text = plan_text(m, version);
    const DxfDrawing d = parse_dxf(text);
    std::vector<std::string> order;
    for (const DxfEntity* e : on_layer(d, "Relief"))
      order.push_back(std::string(e->type) + " " + std::to_string(static_cast<int>(e->number(62, 0))));
    const std::string mask = version == DxfVersion::r2000 ? "HATCH 9" : "HATCH 7";
    const std::vector<std::string> expected = {mask,           "LWPOLYLINE 33", "LWPOLYLINE 33", "LINE 33",  // cliff
                                               mask,           "LWPOLYLINE 33", "LWPOLYLINE 33",             // rock
                                               "LWPOLYLINE 7", "LINE 7",                                     // slope
                                               mask,           "LWPOLYLINE 7",  "LWPOLYLINE 7",  "CIRCLE 7",
                                               "CIRCLE 7",                  // fortified
                                               "LINE 33",      "LINE 33"};  // rock strokes
    EXPECT_EQ(order, expected) << dxf_acadver(version);
    const auto relief_entities = on_layer(d, "Relief");
    const DxfEntity& first_mask = *relief_entities[0];
    EXPECT_EQ(first_mask.number(420, -1), version == DxfVersion::r2000 ? -1 : 0xFEFEFE);
    EXPECT_EQ(hatch_paths(first_mask)[0], (Polyline{{0, 10}, {10, 10}, {10, 0}, {0, 0}}));
    EXPECT_EQ(value_of(*relief_entities[2], 6), "DASHED");
    EXPECT_EQ(relief_entities[2]->number(48, 0), 0.05);
    EXPECT_FALSE(relief_entities[1]->has(6));
    const auto dots = on_layer(d, "Relief", "CIRCLE");
    EXPECT_EQ(dots[0]->number(40, 0), 0.05);  // stored without a radius: 0.1k
    EXPECT_EQ(dots[1]->number(40, 0), 0.3);
    expect_sound_structure(text, version != DxfVersion::r2000);
  }
}

// A plan with every area kind and every relief kind: ezdxf's audit finds
// nothing to report or fix in any version, and GDAL reads the counts.
TEST(PlanDxfSymbolReaders, EzdxfAuditAndOgrinfo) {
  const QString script = QStringLiteral(KARVEL_SOURCE_DIR "/tests/plan_export/check_plan_dxf.py");
  PlanModel m;
  m.survey_scale = QStringLiteral("500");
  double x = 0.0;
  for (AreaKind kind : kAreaKindsFileOrder) {
    add_area(m, kind, {{x, 0}, {x + 30, 2}, {x + 25, 30}, {x + 12, 18}, {x + 2, 28}}, {{x + 10, 10, 0.3}});
    x += 40.0;
  }
  ElevationContour c;
  c.elevation = 50.0;
  c.polylines = {{{-10, 15}, {700, 15}}};
  m.elevation_contours.push_back(c);
  const Polyline up = {{0, 60}, {10, 62}, {20, 60}}, down = {{0, 50}, {20, 50}};
  m.relief(ReliefKind::cliff).push_back(relief(m, up, down, {{1, 60, 1, 55}}));
  m.relief(ReliefKind::rock).push_back(relief(m, up, down, {{2, 60, 2, 58}}));
  m.relief(ReliefKind::slope).push_back(relief(m, up, down, {{4, 60, 4, 55}}));
  m.relief(ReliefKind::slope_fortified).push_back(relief(m, up, down, {{5, 60, 5, 55}}, {{6, 56, 0.1}}));
  QTemporaryDir dir;
  for (DxfVersion version : kVersions) {
    const QString path = dir.filePath(QStringLiteral("plan-%1.dxf").arg(QString::fromLatin1(dxf_acadver(version))));
    export_plan_dxf(m, path, version, with_folder(kResources));
    QJsonObject counts;
    const DxfDrawing d = read_dxf_file(path);
    for (const DxfEntity* e : d.model_space()) {
      const QString layer = QString::fromStdString(e->layer());
      counts[layer] = counts[layer].toInt() + 1;
    }
    EXPECT_EQ(counts.keys(), (QStringList{QStringLiteral("Contour_line"), QStringLiteral("Ground"),
                                          QStringLiteral("Relief"), QStringLiteral("Vegetation")}));
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {script, path, QString::fromLatin1(dxf_acadver(version)),
                 QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact))});
    ASSERT_TRUE(check.waitForFinished(180000));
    const QString output = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    if (check.exitCode() == 77) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(check.exitCode(), 0) << dxf_acadver(version) << "\n" << output.toStdString();
  }
}

}  // namespace
