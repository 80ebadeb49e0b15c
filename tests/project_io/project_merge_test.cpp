// Merging another project file: point matching, the member table, the side
// limit of merged triangles and the refusal of files that cannot be merged
// whole.
#include "project_io/project_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/errors.h"
#include "project_io/project_document.h"
#include "project_io/project_reader.h"
#include "sample_project.h"

using namespace karvel;

namespace {

Point* add(PlanModel& m, const QString& name, double north, double east, double height = 0.0) {
  Point* p = m.new_point(name, north, east, height);
  m.points.push_back(p);
  return p;
}

std::string entry(double north, double east, double height = 0.0, const char* name = "m") {
  return "{\"name\": \"" + std::string(name) + "\", \"north\": " + std::to_string(north) +
         ", \"east\": " + std::to_string(east) + ", \"height\": " + std::to_string(height) + "}";
}

std::string document(const std::string& graphics) {
  return "{\"project_info\": {\"name\": \"other\"}, \"graphics\": {" + graphics + "}}";
}

size_t merge(PlanModel& m, const std::string& text) {
  StagedMerge staged = stage_project_merge(text, m);
  const size_t added = staged.points_added;
  apply_staged_merge(m, std::move(staged));
  return added;
}

std::string saved(const PlanModel& m) {
  return build_project_document(m, DocumentForm::save, default_view_settings(), {}, Clock::time_point{});
}

}  // namespace

TEST(ProjectMerge, ACopyOfTheOpenProjectAddsNoPointAndNoTriangleButItsRecordsAgain) {
  PlanModel m;
  karvel::testing::fill_sample_project(m);
  // Symbols keep points of their own, outside the survey points: merged,
  // their vertices would become survey points.
  for (auto& list : m.area_lists) list.clear();
  for (auto& list : m.relief_lists) list.clear();
  const std::string copy = saved(m);
  const size_t points = m.points.size();
  const size_t triangles = m.tin_triangles.size();
  const size_t boundaries = m.completed_contours.size();
  const size_t contour_lines = m.elevation_contours.size();
  EXPECT_EQ(merge(m, copy), 0u);
  EXPECT_EQ(m.points.size(), points);
  EXPECT_EQ(m.tin_triangles.size(), triangles);
  EXPECT_EQ(m.completed_contours.size(), 2 * boundaries);
  // One record per level: each level's record holds its polylines twice
  // until the overlap repair redraws them.
  ASSERT_EQ(m.elevation_contours.size(), contour_lines);
  PlanModel original;
  karvel::testing::fill_sample_project(original);
  for (size_t k = 0; k < contour_lines; ++k) {
    EXPECT_EQ(m.elevation_contours[k].elevation, original.elevation_contours[k].elevation);
    EXPECT_EQ(m.elevation_contours[k].thick, original.elevation_contours[k].thick);
    EXPECT_EQ(m.elevation_contours[k].polylines.size(), 2 * original.elevation_contours[k].polylines.size());
  }
  // The merged boundaries are made of the present point objects.
  for (size_t k = 0; k < boundaries; ++k) EXPECT_EQ(m.completed_contours[boundaries + k], m.completed_contours[k]);
}

TEST(ProjectMerge, VerticesAttachToTheFirstPointWithinAMillimetre) {
  const struct {
    const char* name;
    double north, east;  // of the merged boundary's first vertex
    int attaches_to;     // index among the present points, or -1 for a new point
  } cases[] = {
      {"0.5 mm away, other height", 100.0005, 200.0, 0},
      {"near both of two points 0.8 mm apart", 110.0004, 300.0, 1},
      {"1 mm away", 100.001, 200.0, -1},
      {"no survey point near", 50.0, 50.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    add(m, "p", 100.0, 200.0, 7.0);
    add(m, "a", 110.0, 300.0, 1.0);
    add(m, "b", 110.0008, 300.0, 2.0);
    const std::string ring =
        "{\"points\": [" + entry(c.north, c.east, 99.0) + ", " + entry(0, 0) + ", " + entry(0, 1) + "]}";
    EXPECT_EQ(merge(m, document("\"contours\": [" + ring + "]")), 0u);
    ASSERT_EQ(m.completed_contours.size(), 1u);
    const Point* first = m.completed_contours[0][0];
    if (c.attaches_to >= 0) {
      EXPECT_EQ(first, m.points[static_cast<size_t>(c.attaches_to)]);
    } else {
      EXPECT_EQ(first->height, 99.0);
      EXPECT_EQ(first, m.points[3]);  // a new survey point, not counted as added
    }
  }
}

TEST(ProjectMerge, MergedTrianglesLongerThanTheSideLimitAreSkipped) {
  const struct {
    const char* name;
    double diagonal_side;  // the present points span a square of this side
    double side;           // the merged triangle's longest side
    bool appended;
  } cases[] = {
      {"100 m diagonal: limit 50 m", 100.0 / std::sqrt(2.0), 60.0, false},
      {"300 m diagonal: limit 90 m", 300.0 / std::sqrt(2.0), 60.0, true},
      // 0.3 of the diagonal is 30 m: the floor of 50 m decides.
      {"100 m diagonal, a 49 m side", 100.0 / std::sqrt(2.0), 49.0, true},
      {"100 m diagonal, a 51 m side", 100.0 / std::sqrt(2.0), 51.0, false},
      // Above the floor, just either side of 0.3 of a 400 m diagonal (120 m).
      {"400 m diagonal, a side of 0.295 of it", 400.0 / std::sqrt(2.0), 118.0, true},
      {"400 m diagonal, a side of 0.305 of it", 400.0 / std::sqrt(2.0), 122.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    add(m, "sw", 0.0, 0.0);
    add(m, "ne", c.diagonal_side, c.diagonal_side);
    const std::string triangle = "{\"point_a\": " + entry(10, 10) + ", \"point_b\": " + entry(10, 10 + c.side) +
                                 ", \"point_c\": " + entry(20, 10 + c.side / 2) + "}";
    merge(m, document("\"tin_triangles\": [" + triangle + "]"));
    EXPECT_EQ(m.tin_triangles.size(), c.appended ? 1u : 0u);
    EXPECT_EQ(m.points.size(), 5u);  // the vertices of a skipped triangle stay
  }
}

// "\/" is a slash, as other writers of JSON may write it: in a text read,
// and in a text or a member name the merge passes over.
TEST(ProjectMerge, AnEscapedSlashIsASlash) {
  const struct {
    const char* name;
    std::string graphics;
    const char* point_name;
  } cases[] = {
      {"in a point's name", R"("points": [{"name": "A\/1", "north": 5, "east": 5}])", "A/1"},
      {"in a text passed over",
       R"("layers_of_another_writer": {"path": "C:\/survey\/a.json"}, "points": [{"name": "B", "north": 5, "east": 5}])",
       "B"},
      {"in a member name passed over", R"("a\/b": [1], "points": [{"name": "C\/\/", "north": 5, "east": 5}])", "C//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    add(m, "p", 0.0, 0.0);
    EXPECT_EQ(merge(m, document(c.graphics)), 1u);
    ASSERT_EQ(m.points.size(), 2u);
    EXPECT_EQ(m.points[1]->name, QString::fromUtf8(c.point_name));
  }
}

// A merged triangle on the three points of one already in the TIN is the
// same triangle whatever the order of its corners, and is not added again.
TEST(ProjectMerge, ATriangleAlreadyThereInAnyCornerOrderIsNotAddedAgain) {
  const struct {
    const char* name;
    int a, b, c;  // corners among (0, 0), (0, 10), (10, 0), (10, 10)
    bool appended;
  } cases[] = {
      {"the same order", 0, 1, 2, false}, {"turned once", 1, 2, 0, false},   {"turned twice", 2, 0, 1, false},
      {"reflected", 0, 2, 1, false},      {"another corner", 0, 1, 3, true},
  };
  const double at[4][2] = {{0, 0}, {0, 10}, {10, 0}, {10, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    std::vector<Point*> corner;
    for (const auto& p : at) corner.push_back(add(m, "p", p[0], p[1]));
    m.tin_triangles.emplace_back(corner[0], corner[1], corner[2]);
    const auto vertex = [&](int k) { return entry(at[k][0], at[k][1]); };
    merge(m, document("\"tin_triangles\": [{\"point_a\": " + vertex(c.a) + ", \"point_b\": " + vertex(c.b) +
                      ", \"point_c\": " + vertex(c.c) + "}]"));
    EXPECT_EQ(m.tin_triangles.size(), c.appended ? 2u : 1u);
  }
}

// A merged triangle whose corner is tied to a point of another height (the
// point keeps its own) stands on ground the merge changed in place, whether
// it is appended or repeats one already there, and whether the triangles are
// read in one or in shares on threads. Equal heights, NaN against NaN, a new
// point and a triangle the side limit skips change no ground.
TEST(ProjectMerge, TrianglesTiedToPointsOfAnotherHeightAreNotedAsGroundChangedInPlace) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The model's points (north, east, height): a, b, c hold the TIN's one
  // triangle; d has no height that is a number.
  const struct {
    const char* name;
    double north, east, height;
  } model_points[] = {{"a", 0, 0, 1.0}, {"b", 0, 10, 2.0}, {"c", 10, 0, 3.0}, {"d", 10, 10, nan}};
  const struct {
    const char* name;
    std::string points;  // the file's points member
    std::vector<std::array<std::tuple<double, double, double>, 3>> triangles;
    std::set<std::string> changed;  // the corners' names of each triangle noted, sorted and joined
  } cases[] = {
      {"equal heights, a repeat and an appended triangle",
       "",
       {{{{0, 0, 1.0}, {0, 10, 2.0}, {10, 0, 3.0}}}, {{{0, 10, 2.0}, {10, 10, nan}, {10, 0, 3.0}}}},
       {}},
      {"another height on a repeat", "", {{{{10, 0, 3.0}, {0, 0, 1.0}, {0, 10.0004, 2.5}}}}, {"abc"}},
      {"another height on an appended triangle", "", {{{{0, 10, 2.0}, {10, 10, nan}, {9.9996, 0, 3.25}}}}, {"bcd"}},
      {"a number against no number", "", {{{{0, 10, 2.0}, {10, 10, 7.0}, {10, 0, 3.0}}}}, {"bcd"}},
      {"a new corner", "", {{{{0, 10, 2.0}, {20, 20, 4.0}, {10, 0, 3.0}}}}, {}},
      {"a point this merge made, of another height",
       entry(20, 20, 4.0, "e"),
       {{{{0, 10, 2.0}, {20, 20, 4.5}, {10, 0, 3.0}}}, {{{0, 10, 2.0}, {20.0003, 20, 4.0}, {10, 10, nan}}}},
       {"bce"}},
      {"a point made for an earlier triangle, of another height",
       "",
       {{{{0, 10, 2.0}, {30, 30, 5.0}, {10, 0, 3.0}}}, {{{0, 0, 1.0}, {30.0004, 30, 6.0}, {0, 10, 2.0}}}},
       {"abm"}},
      {"a side past the limit", "", {{{{0, 0, 1.0}, {0, 10, 9.0}, {500, 0, 3.0}}}}, {}},
  };
  const auto vertex = [](const std::tuple<double, double, double>& v) {
    const auto number = [](double x) { return std::isnan(x) ? std::string("NaN") : std::to_string(x); };
    return "{\"name\": \"m\", \"north\": " + number(std::get<0>(v)) + ", \"east\": " + number(std::get<1>(v)) +
           ", \"height\": " + number(std::get<2>(v)) + "}";
  };
  for (const auto& c : cases) {
    // Many copies, so that the reading in shares has shares to read.
    std::string triangles;
    for (int copy = 0; copy < 40; ++copy)
      for (const auto& t : c.triangles)
        triangles += std::string(triangles.empty() ? "" : ", ") + "{\"point_a\": " + vertex(t[0]) +
                     ", \"point_b\": " + vertex(t[1]) + ", \"point_c\": " + vertex(t[2]) + "}";
    const std::string text = document("\"points\": [" + c.points + "], \"tin_triangles\": [" + triangles + "]");
    for (const MergeSharing& sharing : {MergeSharing{1, std::size_t{1} << 30}, MergeSharing{4, 600}}) {
      SCOPED_TRACE(std::string(c.name) + (sharing.most_shares == 1 ? ", read in one" : ", read in shares"));
      PlanModel m;
      std::vector<Point*> p;
      for (const auto& q : model_points) p.push_back(add(m, q.name, q.north, q.east, q.height));
      m.tin_triangles.emplace_back(p[0], p[1], p[2]);
      const StagedMerge staged = stage_project_merge(text, m, sharing);
      std::set<std::string> changed;
      for (const TinTriangle& t : staged.reheighted) {
        std::string corners;
        for (const Point* v : t.v) corners += v->name.toStdString();
        std::sort(corners.begin(), corners.end());
        changed.insert(corners);
      }
      EXPECT_EQ(changed, c.changed);
    }
  }
}

TEST(ProjectMerge, TheTableOfMembersIsMergedByItsRules) {
  PlanModel m;
  Point* p = add(m, "p", 0.0, 0.0, 1.0);
  m.grid_nodes = std::vector<GridNode>{{1.0, 2.0}};
  const std::string area = "{\"contour\": [" + entry(0, 0) + ", " + entry(0, 5) + ", " + entry(5, 5) + "]}";
  const std::string small_area = "{\"contour\": [" + entry(0, 0) + ", " + entry(0, 5) + "]}";
  const std::string text = document(
      "\"points\": [" + entry(0.0004, 0.0) + ", " + entry(9, 9) + ", " + entry(9, 9.0005) + "], " +
      "\"forest_areas\": [" + area + ", " + small_area + "], " + "\"talus_areas\": [{\"contour\": [" + entry(1, 1) +
      ", " + entry(1, 2) + ", " + entry(2, 2) + "], \"circles\": [{\"x\": 1.5, \"y\": 1.5, \"radius\": 0.25}]}], " +
      "\"cliff_symbols\": [{\"upper\": [" + entry(0, 0) +
      "], \"lower\": [], \"strokes\": [{\"e1\": 1, \"n2\": 2}]}], " + "\"structural_lines\": [{\"base\": [" +
      entry(0, 0) + "], \"generated\": [], \"type\": \"cliff\"}], " +
      "\"contour_lines\": [{\"elevation\": 3.5, \"polylines\": [[[0, 0], [1, 1]]], \"thick\": true}], " +
      "\"grid_nodes\": [{\"east\": 1.0, \"north\": 2.0}, {\"east\": 3.0, \"north\": 4.0}], " +
      "\"draw_elements\": [{\"type\": \"nothing known\"}, 17]");
  EXPECT_EQ(merge(m, text), 1u);  // (9, 9) only: the others match a point
  ASSERT_EQ(m.areas(AreaKind::forest).size(), 1u);
  EXPECT_EQ(m.areas(AreaKind::forest)[0].contour[0], p);
  ASSERT_EQ(m.areas(AreaKind::talus).size(), 1u);
  ASSERT_EQ(m.areas(AreaKind::talus)[0].circles.size(), 1u);
  EXPECT_EQ(m.areas(AreaKind::talus)[0].circles[0].radius, 0.25);
  ASSERT_EQ(m.relief(ReliefKind::cliff).size(), 1u);
  EXPECT_EQ(m.relief(ReliefKind::cliff)[0].strokes[0].e1, 1.0);
  EXPECT_EQ(m.relief(ReliefKind::cliff)[0].strokes[0].n2, 2.0);
  ASSERT_EQ(m.structural_lines.size(), 1u);
  EXPECT_EQ(m.structural_lines[0].base[0], p);
  EXPECT_TRUE(m.structural_lines[0].type.isEmpty());
  ASSERT_EQ(m.elevation_contours.size(), 1u);
  EXPECT_TRUE(m.elevation_contours[0].thick);
  EXPECT_EQ(*m.grid_nodes, (std::vector<GridNode>{{1.0, 2.0}, {3.0, 4.0}}));
  // Every vertex that matched nothing became a survey point.
  for (const AreaSymbol& a : m.areas(AreaKind::forest))
    for (const Point* v : a.contour) EXPECT_NE(std::find(m.points.begin(), m.points.end(), v), m.points.end());
}

TEST(ProjectMerge, AFailureInAGuardedListEndsThatListOnly) {
  PlanModel m;
  add(m, "p", 0.0, 0.0);
  const std::string good = "{\"contour\": [" + entry(0, 0) + ", " + entry(0, 5) + ", " + entry(5, 5) + "]}";
  const std::string bad = "{\"contour\": [{\"north\": \"not a number\"}]}";
  merge(m, document("\"forest_areas\": [" + good + ", " + bad + ", " + good + "], \"bog_areas\": [" + good + "]"));
  EXPECT_EQ(m.areas(AreaKind::forest).size(), 1u);
  EXPECT_EQ(m.areas(AreaKind::bog).size(), 1u);
}

// The model must stay as it was, byte for byte as saved, whatever part of
// the file fails.
TEST(ProjectMerge, AFileThatCannotBeMergedWholeChangesNothing) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "[";
  for (int i = 0; i < 600; ++i) deep += "]";
  const std::string good_points = "\"points\": [" + entry(50, 50) + "], ";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"no JSON", "{\"graphics\": "},
      {"byte-order mark", "\xEF\xBB\xBF" + document("")},
      {"nested too deep", document("\"points\": " + deep)},
      {"element data nested past 64 levels",
       document("\"draw_elements\": [{\"data\": {\"a\": " + std::string(64, '[') + std::string(64, ']') + "}}]")},
      {"a triangle coordinate that is no number",
       document(good_points + "\"tin_triangles\": [{\"point_a\": " + entry(1, 1) + ", \"point_b\": " + entry(2, 2) +
                ", \"point_c\": {\"north\": \"x\", \"east\": 1}}]")},
      {"points not a list", document("\"points\": {\"a\": 1}")},
      {"a boundary that is no map", document(good_points + "\"contours\": [7]")},
      {"graphics not a map", "{\"graphics\": []}"},
      {"a list as the document", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanModel m;
    karvel::testing::fill_sample_project(m);
    const std::string before = saved(m);
    EXPECT_THROW(stage_project_merge(c.text, m), FileFormatError);
    EXPECT_EQ(saved(m), before);
  }
}

TEST(ProjectMerge, GridMatchingEqualsAPlainScan) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    // Positions on a 0.5 mm lattice near a survey origin: many pairs lie
    // exactly 1 mm apart, where the strict test must refuse.
    std::uniform_int_distribution<int> step(0, 40);
    const auto coordinate = [&](double origin) { return origin + step(rng) * 0.0005; };
    std::vector<Point*> points;
    PointStore store;
    for (int k = 0; k < 300; ++k) {
      const double north = coordinate(5400000.0);
      const double east = coordinate(300000.0);
      points.push_back(store.make(QStringLiteral("p"), north, east, 0.0));
    }
    std::vector<Point*> first_half(points.begin(), points.begin() + 150);
    PointMatcher matcher(first_half);
    for (size_t k = 150; k < points.size(); ++k) {
      const double north = coordinate(5400000.0);
      const double east = coordinate(300000.0);
      std::optional<size_t> expected;
      for (size_t i = 0; i < k && !expected; ++i)
        if (std::fabs(points[i]->north - north) < 0.001 && std::fabs(points[i]->east - east) < 0.001) expected = i;
      EXPECT_EQ(matcher.find(north, east), expected);
      matcher.add(points[k]);
    }
  }
}

// The points, the boundaries and the TIN are resolved in this order whatever
// order the file gives them in, and a repeated member counts with its last
// value: the merged project saves the same in every case.
TEST(ProjectMerge, MembersInAnyOrderOrRepeatedMergeLikeTheStepsInOrder) {
  const std::string points = "\"points\": [" + entry(0, 0, 1, "a") + ", " + entry(10, 0, 2, "b") + "]";
  // A boundary and a triangle each with a vertex of its own: the new points
  // follow the steps' order.
  const std::string contours =
      "\"contours\": [{\"points\": [" + entry(0, 0) + ", " + entry(10, 0) + ", " + entry(5, 8, 3, "ring") + "]}]";
  const std::string tin = "\"tin_triangles\": [{\"point_a\": " + entry(0, 0) + ", \"point_b\": " + entry(10, 0) +
                          ", \"point_c\": " + entry(6, -7, 4, "tri") + "}]";
  const std::string lines = "\"contour_lines\": [{\"elevation\": 2, \"polylines\": [[[0, 0], [1, 1]]]}]";
  const std::string bad_tin = "\"tin_triangles\": [{\"point_a\": {\"north\": \"x\"}}]";
  const std::string bad_lines = "\"contour_lines\": [{\"polylines\": 5}]";
  const std::string bad_points = "\"points\": [{\"north\": [1]}]";
  const std::string other_points = "\"points\": [" + entry(70, 70, 9, "gone") + "]";
  const auto merged = [](const std::string& graphics) {
    PlanModel m;
    add(m, "p", 50.0, 50.0);
    merge(m, document(graphics));
    return saved(m);
  };
  const std::string expected = merged(points + ", " + contours + ", " + tin + ", " + lines);
  const struct {
    const char* name;
    std::string graphics;
  } cases[] = {
      {"contour lines first", lines + ", " + points + ", " + contours + ", " + tin},
      {"TIN before boundaries", points + ", " + tin + ", " + contours + ", " + lines},
      {"TIN first", tin + ", " + lines + ", " + points + ", " + contours},
      {"boundaries first", contours + ", " + points + ", " + tin + ", " + lines},
      {"reversed", lines + ", " + tin + ", " + contours + ", " + points},
      {"points repeated, the last counts", other_points + ", " + points + ", " + contours + ", " + tin + ", " + lines},
      {"a failing TIN replaced by a repeat", points + ", " + contours + ", " + bad_tin + ", " + lines + ", " + tin},
      {"failing points replaced by a repeat", bad_points + ", " + contours + ", " + tin + ", " + lines + ", " + points},
      {"failing contour lines replaced by a repeat",
       points + ", " + bad_lines + ", " + contours + ", " + tin + ", " + lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merged(c.graphics), expected);
  }
  // And a repeat that fails still fails the file, wherever the first stands.
  PlanModel m;
  EXPECT_THROW(stage_project_merge(document(points + ", " + contours + ", " + tin + ", " + bad_tin), m),
               FileFormatError);
}

namespace {

std::optional<size_t> plain_scan(const std::vector<Point*>& points, size_t count, double north, double east) {
  for (size_t i = 0; i < count; ++i)
    if (std::fabs(points[i]->north - north) < 0.001 && std::fabs(points[i]->east - east) < 0.001) return i;
  return std::nullopt;
}

using Draw = std::function<std::pair<double, double>(std::mt19937_64&)>;

std::vector<Point*> draw_points(PointStore& store, const Draw& draw, std::mt19937_64& rng, int count) {
  std::vector<Point*> points;
  for (int k = 0; k < count; ++k) {
    const auto [north, east] = draw(rng);
    points.push_back(store.make(QStringLiteral("p"), north, east, 0.0));
  }
  return points;
}

}  // namespace

// A file can put any number of distinct points in one matching cell; such a
// cell is searched through an index of its own, which must give the answers
// of a plain scan, also for points appended after it was built.
TEST(ProjectMerge, CrowdedCellsMatchLikeAPlainScan) {
  const double north0 = 5400000.0, east0 = 300000.0;
  // On a cell border: cells are 1/64 m.
  const double border = std::floor(east0 * 64.0) / 64.0;
  const auto uniform = [](std::mt19937_64& rng, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(rng);
  };
  const struct {
    const char* name;
    Draw draw;
  } cases[] = {
      {"0.5 mm lattice over several cells",
       [&](std::mt19937_64& rng) {
         std::uniform_int_distribution<int> step(0, 60);
         return std::make_pair(north0 + step(rng) * 0.0005, east0 + step(rng) * 0.0005);
       }},
      {"two clusters 2 mm apart",
       [&](std::mt19937_64& rng) {
         const double shift = rng() % 2 ? 0.002 : 0.0;
         return std::make_pair(north0 + uniform(rng, 0, 0.0003), east0 + shift + uniform(rng, 0, 0.0003));
       }},
      {"within a micrometre",
       [&](std::mt19937_64& rng) {
         return std::make_pair(north0 + uniform(rng, 0, 1e-6), east0 + uniform(rng, 0, 1e-6));
       }},
      {"around a cell border",
       [&](std::mt19937_64& rng) {
         return std::make_pair(north0 + uniform(rng, -0.003, 0.003), border + uniform(rng, -0.003, 0.003));
       }},
      {"repeated places",
       [&](std::mt19937_64& rng) {
         return std::make_pair(north0 + (rng() % 5) * 0.0007, east0 + (rng() % 5) * 0.0007);
       }},
      {"beyond the outermost cell",
       [&](std::mt19937_64& rng) {
         return std::make_pair(uniform(rng, 1e16, 1e16 + 8.0), -uniform(rng, 1e16, 1e16 + 8.0));
       }},
  };
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937_64 rng(seed);
      PointStore store;
      const std::vector<Point*> points = draw_points(store, c.draw, rng, 600);
      // The first 500 points are given at the start, the rest appended.
      PointMatcher matcher(std::vector<Point*>(points.begin(), points.begin() + 500));
      for (size_t count = 500; count <= points.size(); ++count) {
        for (int q = 0; q < 4; ++q) {
          auto [north, east] = c.draw(rng);
          if (q == 0) {
            // Exactly a millimetre off a point in one axis.
            const Point* p = points[rng() % count];
            north = p->north + (rng() % 2 ? 0.001 : -0.001);
            east = p->east;
          }
          const auto expected = plain_scan(points, count, north, east);
          ASSERT_EQ(matcher.find(north, east), expected) << north << " " << east;
        }
        if (count < points.size()) matcher.add(points[count]);
      }
    }
  }
}

// Thousands of cells in one table: the table's own bookkeeping (slots found
// by a few bits of the cell's hash, growth while points are appended, points
// given at the start placed ahead of their turn, points that match nothing
// anywhere) must never change an answer of the plain scan.
TEST(ProjectMerge, ManyCellsMatchLikeAPlainScan) {
  const double north0 = 5400000.0, east0 = 300000.0;
  const auto millimetres = [](std::mt19937_64& rng, int range) {
    return std::uniform_int_distribution<int>(0, range)(rng) * 0.001;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Draw field = [&](std::mt19937_64& rng) {
    return std::make_pair(north0 + millimetres(rng, 40000), east0 + millimetres(rng, 40000));
  };
  const struct {
    const char* name;
    size_t given;  // of 2,500 points, the rest appended
    Draw draw;
  } cases[] = {
      {"a field surveyed to the millimetre", 2000, field},
      {"every point appended", 0, field},
      {"near cell borders", 2000,
       [&](std::mt19937_64& rng) {
         const auto border = [&](double origin) {
           return (std::floor(origin * 64.0) + std::uniform_int_distribution<int>(0, 60)(rng)) / 64.0 +
                  std::uniform_real_distribution<double>(-0.0012, 0.0012)(rng);
         };
         return std::make_pair(border(north0), border(east0));
       }},
      {"coordinates that are not finite among them", 2000,
       [&](std::mt19937_64& rng) {
         auto place = field(rng);
         switch (rng() % 8) {
           case 0:
             place.first = std::nan("");
             break;
           case 1:
             place.second = infinity;
             break;
           case 2:
             place.first = -infinity;
             break;
           default:
             break;
         }
         return place;
       }},
  };
  for (const auto& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::mt19937_64 rng(seed);
      PointStore store;
      const std::vector<Point*> points = draw_points(store, c.draw, rng, 2500);
      PointMatcher matcher(std::vector<Point*>(points.begin(), points.begin() + static_cast<long>(c.given)));
      const auto check = [&](size_t count) {
        const Point* p = points[rng() % points.size()];
        // Within, at and just beyond a millimetre of some point (given,
        // appended or still to come), and anywhere.
        const double offsets[] = {0.0, 0.0004, -0.0009, 0.001, -0.001, 0.0011};
        const double north = p->north + offsets[rng() % 6];
        const double east = p->east + offsets[rng() % 6];
        ASSERT_EQ(matcher.find(north, east), plain_scan(points, count, north, east)) << north << " " << east;
        const auto [n, e] = c.draw(rng);
        ASSERT_EQ(matcher.find(n, e), plain_scan(points, count, n, e)) << n << " " << e;
      };
      for (int q = 0; q < 1000; ++q) check(c.given);
      for (size_t count = c.given; count < points.size(); ++count) {
        matcher.add(points[count]);
        check(count + 1);
      }
    }
  }
}

namespace {

// A merged file with long lists: corners repeated or out of order, vertices
// that match a point of the model, one made earlier in the same list or
// nothing, triangles repeating one of the model's or an earlier one, and
// triangles too long for the side limit. `sep` follows every comma. When
// `misleading`, texts and a nested list of objects in triangles hold what
// looks like the start of an item to the shares' guesses.
std::string merged_file(const std::string& sep, bool misleading, const std::string& bad_triangle,
                        const std::string& bad_line) {
  std::mt19937_64 rng(11);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Vertices on a 0.4 mm lattice: many lie within a millimetre of another.
  const auto vertex = [&] {
    const double north = 1000.0 + pick(60) * 0.0004 + (pick(4) == 0 ? pick(20) : 0);
    const double east = 2000.0 + pick(60) * 0.0004 + (pick(4) == 0 ? pick(20) : 0);
    // A text that looks like the end of a list after an item.
    if (misleading && pick(6) == 0) return "{\"name\": \"n, {}]\"," + sep + "\"north\": 1, \"east\": 1}";
    std::string name =
        misleading && pick(3) == 0 ? "n,{\\\"point_a\\\": {\\\"north\\\": 1}, {" : "v" + std::to_string(pick(99));
    if (pick(8) == 0) return "{\"north\": " + std::to_string(north) + "," + sep + "\"east\": \"NaN\"}";
    return "{\"name\": \"" + name + "\"," + sep + "\"north\": " + std::to_string(north) + "," + sep +
           "\"east\": " + std::to_string(east) + "," + sep + "\"height\": " + std::to_string(pick(50)) + "," + sep +
           "\"annotation\": \"" + (misleading && pick(2) ? "}, {" : "") + "\"}";
  };
  const auto list = [&](const char* name, int count, const auto& item) {
    std::string text = "\"" + std::string(name) + "\": [";
    for (int k = 0; k < count; ++k) text += (k ? "," + sep : sep) + item(k);
    return text + sep + "]";
  };
  std::vector<std::string> triangles;
  // The far corner of the long triangles is among the points.
  const std::string points = list(
      "points", 600, [&](int k) { return k == 300 ? std::string("{\"north\": 5000, \"east\": 5000}") : vertex(); });
  const std::string boundaries = list("contours", 20, [&](int) {
    return "{\"points\": [" + vertex() + "," + sep + vertex() + "," + sep + vertex() + "]}";
  });
  const std::string tin = list("tin_triangles", 500, [&](int k) {
    if (k == 400 && !bad_triangle.empty()) return bad_triangle;
    if (!triangles.empty() && pick(10) == 0) return triangles[pick(triangles.size())];
    std::string t;
    switch (pick(6)) {
      case 0:  // the model's first triangle, its corners turned
        t = "{\"point_b\": {\"north\": 0, \"east\": 10}," + sep + "\"point_c\": {\"north\": 10, \"east\": 0}," + sep +
            "\"point_a\": {\"north\": 0.0002, \"east\": 0}}";
        break;
      case 1:  // a corner repeated, an unknown member of nested objects
        t = "{\"point_a\": " + vertex() + "," + sep + "\"extra\": " +
            (misleading ? "[{\"a\": 1}," + sep + "{\"b\": [{\"c\": 2}]}," + sep + "{\"point_a\": " + vertex() + "," +
                              sep + "\"point_b\": " + vertex() + "," + sep + "\"point_c\": " + vertex() + "}]"
                        : "[1, [2]]") +
            "," + sep + "\"point_a\": " + vertex() + "," + sep + "\"point_c\": " + vertex() + "," + sep +
            "\"point_b\": " + vertex() + "}";
        break;
      case 2:  // far too long a side
        t = "{\"point_a\": " + vertex() + "," + sep + "\"point_b\": {\"north\": 5000, \"east\": 5000}," + sep +
            "\"point_c\": " + vertex() + "}";
        break;
      default:
        t = "{\"point_c\": " + vertex() + "," + sep + "\"point_a\": " + vertex() + "," + sep +
            "\"point_b\": " + vertex() + "}";
    }
    triangles.push_back(t);
    return t;
  });
  const std::string lines = list("contour_lines", 300, [&](int k) {
    if (k == 150 && !bad_line.empty()) return bad_line;
    return "{\"elevation\": " + std::to_string(k) + "," + sep + "\"polylines\": [[[0, " + std::to_string(k) + "]," +
           sep + "[1, 1]]]}";
  });
  return document(points + "," + sep + boundaries + "," + sep + tin + "," + sep + lines);
}

// The merged model as saved and the count of points added, or the failure.
std::string merge_outcome(const std::string& text, const MergeSharing& sharing) {
  PlanModel m;
  std::vector<Point*> corner;
  for (const auto& [north, east] : {std::pair{0.0, 0.0}, {0.0, 10.0}, {10.0, 0.0}, {1000.0, 2000.0}})
    corner.push_back(add(m, "p", north, east));
  m.tin_triangles.emplace_back(corner[0], corner[1], corner[2]);
  try {
    StagedMerge staged = stage_project_merge(text, m, sharing);
    const size_t added = staged.points_added;
    apply_staged_merge(m, std::move(staged));
    return saved(m) + "\nadded " + std::to_string(added);
  } catch (const FileFormatError& e) {
    return std::string("failed: ") + e.what();
  }
}

}  // namespace

// Long lists are read in shares on threads, each share from a guessed item
// start; whatever the guesses meet, the merge is the reading in one's.
TEST(ProjectMerge, ListsReadInSharesMergeLikeTheReadingInOne) {
  const auto nested = [](int levels) {
    return "{\"point_a\": {\"north\": 1, \"east\": 1}, \"point_b\": {\"north\": 2, \"east\": 1}, \"point_c\": "
           "{\"north\": 1, \"east\": 2}, \"deep\": " +
           std::string(static_cast<size_t>(levels), '[') + std::string(static_cast<size_t>(levels), ']') + "}";
  };
  const struct {
    const char* name;
    std::string bad_triangle, bad_line;
  } cases[] = {
      {"every item sound", "", ""},
      {"a triangle without a corner", "{\"point_a\": {\"north\": 1, \"east\": 1}}", ""},
      // The deepest nesting the file allows, and one level more.
      {"a triangle nested to the limit", nested(508), ""},
      {"a triangle nested past the limit", nested(509), ""},
      {"a contour line that fails", "", "{\"polylines\": [[[0]]]}"},
  };
  const MergeSharing in_one{1, std::size_t{1} << 30};
  const MergeSharing sharings[] = {{2, 900}, {3, 2500}, {8, 1500}, {5, 7000}};
  for (const bool misleading : {false, true}) {
    for (const std::string sep : {" ", "\n            "}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (sep.size() > 1 ? ", laid out" : ", compact") +
                     (misleading ? ", misleading" : ""));
        const std::string text = merged_file(sep, misleading, c.bad_triangle, c.bad_line);
        const std::string expected = merge_outcome(text, in_one);
        fprintf(
            stderr, "CASE %s %zu %.60s\n", c.name, text.size(),
            expected.substr(expected.size() > 60 && expected[0] != 'f' ? expected.size() - 12 : 0).c_str());  // PROBE
        for (const MergeSharing& sharing : sharings) {
          SCOPED_TRACE(std::to_string(sharing.most_shares) + " shares of " + std::to_string(sharing.share_bytes));
          // Compared whole: a diff of two saved projects takes long to print.
          EXPECT_TRUE(merge_outcome(text, sharing) == expected);
        }
      }
    }
  }
}

// Tens of thousands of merged triangles are checked for repeats on threads,
// split by their hashes: on the corners of a corner of the model's grid,
// most repeat one of the model's or an earlier one, in any corner order.
TEST(ProjectMerge, RepeatsAmongManyTrianglesAreFoundLikeInOne) {
  const auto grid = [](PlanModel& m) {
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) add(m, "g", i, j);
    for (std::size_t k = 0; k + 21 < m.points.size(); k += 7)
      m.tin_triangles.emplace_back(m.points[k], m.points[k + 1], m.points[k + 20]);
  };
  std::mt19937_64 rng(5);
  const auto corner = [&] {
    // Now and then off the grid: a point of the merge's own.
    const double shift = rng() % 9 == 0 ? 0.5 : 0.0;
    return "{\"north\": " + std::to_string(rng() % 6 + shift) + ", \"east\": " + std::to_string(rng() % 6) + "}";
  };
  std::string tin = "\"tin_triangles\": [";
  for (int k = 0; k < 40000; ++k)
    tin += (k ? ", " : "") +
           ("{\"point_a\": " + corner() + ", \"point_c\": " + corner() + ", \"point_b\": " + corner()) + "}";
  const std::string text = document(tin + "]");
  std::string expected;
  for (const MergeSharing& sharing :
       {MergeSharing{1, std::size_t{1} << 30}, MergeSharing{}, MergeSharing{3, 1 << 16}}) {
    PlanModel m;
    grid(m);
    apply_staged_merge(m, stage_project_merge(text, m, sharing));
    const std::string outcome = saved(m);
    if (expected.empty()) {
      expected = outcome;
      EXPECT_GT(m.tin_triangles.size(), 1000u);
      EXPECT_LT(m.tin_triangles.size(), 40000u);
    }
    EXPECT_TRUE(outcome == expected) << sharing.most_shares;
  }
}
