/*
 * Checks the plain model records through their public calls: Point3D coordinate checks, distances
 * and text form; PointCollection indexing, bounds removal, cached rows, bounds, filters and
 * nearest search; ProjectSettings rules and map form; and Project paths, validation, statistics,
 * clearing and map round trips. failure_of turns a thrown PlanError into a kind and message pair,
 * so one equality can check both. collection_of and hidden build the fixtures, and hidden's false
 * flag is what the tests read back as is_visible false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/models/models.h"

using namespace karvel;
using namespace karvel::models;

namespace {

// The failure's kind and message, or empty texts when nothing was thrown.
template <typename F>
std::pair<std::string, QString> failure_of(F&& fn) {
  // Only PlanError is caught; any other exception escapes and fails the test as an error, not as a
  // mismatch.
  try {
    fn();
  } catch (const PlanError& e) {
    return {e.kind(), error_message(e)};
  }
  // Both texts are empty when nothing was thrown, so comparing against an expected pair also
  // catches a call that should have failed but did not.
  return {};
}

// Points go in one at a time through add_point, so the collection's order matches the list's.
PointCollection collection_of(std::initializer_list<Point3D> points) {
  PointCollection c;
  for (const auto& p : points) c.add_point(p);
  return c;
}

// The two empty arguments leave name and description empty; the false flag makes the point
// invisible.
Point3D hidden(double x, double y, double z) {
  return Point3D(x, y, z, {}, {}, false);
}

}  // namespace

// from_values refuses a Json text, null or boolean, and when several axes are bad the message
// names the first in X, Y, Z order, as the first call with two texts shows. The constructor
// refuses NaN and infinity the same way, so non-finite doubles are caught as well as wrong Json
// types.
TEST(Point3DRecord, RefusesCoordinatesThatAreNotNumbersNamingTheFirstBadAxis) {
  const Json text = "1", num = 1.0, whole = 2;
  EXPECT_EQ(failure_of([&] { Point3D::from_values(text, text, num); }),
            std::make_pair(std::string("TypeError"), QStringLiteral("Координата X должна быть числом")));
  EXPECT_EQ(failure_of([&] { Point3D::from_values(num, Json(), text); }).second,
            QStringLiteral("Координата Y должна быть числом"));
  EXPECT_EQ(failure_of([&] { Point3D::from_values(num, whole, Json(true)); }).second,
            QStringLiteral("Координата Z должна быть числом"));
  EXPECT_EQ(failure_of([&] { Point3D(0, 0, std::nan("")); }).second, QStringLiteral("Координата Z должна быть числом"));
  EXPECT_EQ(failure_of([&] { Point3D(std::numeric_limits<double>::infinity(), 0, 0); }).first, "TypeError");
  EXPECT_EQ(Point3D::from_values(num, whole, num).y, 2.0);  // whole numbers are accepted
}

TEST(Point3DRecord, DistancesAndTextForm) {
  const Point3D a(0, 0, 0), b(3, 4, 12, QStringLiteral("B"));
  // 3² + 4² + 12² = 169 gives 13 in space, while the plane distance ignores z: sqrt(9 + 16) = 5.
  EXPECT_DOUBLE_EQ(a.distance_to(b), 13.0);
  EXPECT_DOUBLE_EQ(a.distance_2d_to(b), 5.0);
  // Coordinates print with three decimals, and nothing is appended when the point has no name.
  EXPECT_EQ(a.to_string(), QStringLiteral("Point3D(0.000, 0.000, 0.000)"));
  // 1e6 prints in fixed notation, not in exponent form, and the name follows in parentheses.
  EXPECT_EQ(Point3D(1.0005, -2.5, 1e6, QStringLiteral("P 7")).to_string(),
            QStringLiteral("Point3D(1.000, -2.500, 1000000.000) (P 7)"));  // 1.0005 is just below the tie
}

TEST(PointCollectionTest, IndexesOutsideTheRangeAreRefusedAndChangeNothing) {
  PointCollection c = collection_of({Point3D(1, 1, 1), Point3D(2, 2, 2)});
  // -1 checks that a negative index is refused rather than counted from the end; 2 is one past the
  // last valid index.
  for (std::ptrdiff_t bad : {-1, 2, 100}) {
    EXPECT_EQ(failure_of([&] { c.get_point(bad); }),
              std::make_pair(std::string("IndexError"), QStringLiteral("Индекс точки вне диапазона")))
        << bad;
    EXPECT_EQ(failure_of([&] { c.remove_point(bad); }).first, "IndexError");
    EXPECT_EQ(failure_of([&] { c.update_point(bad, Point3D(9, 9, 9)); }).first, "IndexError");
  }
  // The refused calls above left both points in place.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1], Point3D(2, 2, 2));

  c.update_point(1, Point3D(5, 5, 5));
  // remove_point returns the point it took out, and the updated point shifts from index 1 to 0.
  EXPECT_EQ(c.remove_point(0), Point3D(1, 1, 1));
  EXPECT_EQ(c.get_point(0), Point3D(5, 5, 5));
  // The collection converts to bool as not empty.
  EXPECT_TRUE(c);
  c.clear();
  EXPECT_FALSE(c);
}

TEST(PointCollectionTest, RemovesInsideClosedBoundsKeepingBothOrders) {
  PointCollection c = collection_of({Point3D(0, 0, 0, "a"), Point3D(5, 5, 0, "b"), hidden(10, 10, 0),
                                     Point3D(10.001, 5, 0, "d"), Point3D(2, 3, 0, "e")});
  // The first pair is the low corner and the second the high one, both included: (10,10) on the
  // corner is removed, while (10.001,5) lies just past the high x and stays.
  const auto removed = c.remove_points_in_bounds(0, 0, 10, 10);
  ASSERT_EQ(removed.size(), 4u);  // both edges count, invisible points too
  EXPECT_EQ(removed[0].name, "a");
  EXPECT_EQ(removed[1].name, "b");
  EXPECT_FALSE(removed[2].is_visible);
  EXPECT_EQ(removed[3].name, "e");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].name, "d");
}

TEST(PointCollectionTest, ArrayFollowsEveryChangeAndCannotBeAlteredByTheCaller) {
  PointCollection c;
  // An empty collection gives no rows, not an error.
  EXPECT_TRUE(c.to_numpy().empty());
  c.add_points({Point3D(1, 2, 3), hidden(4, 5, 6)});
  auto rows = c.to_numpy();
  ASSERT_EQ(rows.size(), 2u);
  // Each row holds x, y, z and a fourth value, 1.0 for a visible point and 0.0 for a hidden one.
  EXPECT_EQ(rows[0], (PointRow{1, 2, 3, 1.0}));
  EXPECT_EQ(rows[1], (PointRow{4, 5, 6, 0.0}));
  // Editing the returned rows must not reach the collection, as the next call shows.
  rows[0][0] = 99;
  EXPECT_EQ(c.to_numpy()[0][0], 1.0);

  // Each kind of change must drop the cached rows.
  c.update_point(0, Point3D(7, 7, 7));
  EXPECT_EQ(c.to_numpy()[0][0], 7.0);
  c.add_point(Point3D(8, 8, 8));
  EXPECT_EQ(c.to_numpy().size(), 3u);
  c.remove_point(0);
  // After removing index 0 the hidden point (4,5,6) comes first; rows kept from before would still
  // show 7.
  EXPECT_EQ(c.to_numpy()[0][0], 4.0);
  c.remove_points_in_bounds(3, 3, 5, 5);
  // Only (4,5,6) lies within 3..5 on both axes; (8,8,8) stays.
  EXPECT_EQ(c.to_numpy().size(), 1u);
  c.clear();
  EXPECT_TRUE(c.to_numpy().empty());
}

TEST(PointCollectionTest, BoundsAndFiltersOverVisibility) {
  PointCollection c = collection_of({Point3D(1, 5, 10), hidden(-100, -100, -100), Point3D(3, 2, 20)});
  // Bounds cover visible points only: the hidden point at -100 does not pull the minimum down,
  // leaving x 1..3, y 2..5 and z 10..20.
  const auto b = c.get_bounds();
  ASSERT_TRUE(b);
  EXPECT_EQ((std::array<double, 6>{b->min_x, b->min_y, b->min_z, b->max_x, b->max_y, b->max_z}),
            (std::array<double, 6>{1, 2, 10, 3, 5, 20}));
  const auto xy = c.get_xy_bounds();
  ASSERT_TRUE(xy);
  EXPECT_EQ((std::array<double, 4>{xy->min_x, xy->min_y, xy->max_x, xy->max_y}), (std::array<double, 4>{1, 2, 3, 5}));
  EXPECT_EQ(c.get_visible_points().size(), 2u);
  const auto band = c.filter_by_elevation(-100, 10);  // inclusive, invisible points included
  ASSERT_EQ(band.size(), 2u);
  // Results keep collection order, so z 10 at index 0 comes before the hidden -100, and z 20 falls
  // outside the band.
  EXPECT_EQ(band[0].z, 10);
  EXPECT_EQ(band[1].z, -100);

  // With no visible point, whether the collection is empty or all hidden, both bounds calls return
  // nothing rather than a degenerate box.
  EXPECT_FALSE(PointCollection().get_bounds());
  EXPECT_FALSE(collection_of({hidden(1, 1, 1)}).get_bounds());
  EXPECT_FALSE(collection_of({hidden(1, 1, 1)}).get_xy_bounds());
}

TEST(PointCollectionTest, NearestPointRules) {
  // index 0 invisible and nearest; 1 and 2 equally near; 3 farther.
  const PointCollection c =
      collection_of({hidden(0, 0, 0), Point3D(3, 4, 0, "first"), Point3D(-3, -4, 0, "tie"), Point3D(10, 0, 0)});
  const struct {
    std::optional<double> max_distance;
    std::optional<std::size_t> index;
  } cases[] = {{std::nullopt, 1}, {5.0, 1}, {4.999, std::nullopt}};
  for (const auto& t : cases) {
    const auto hit = c.find_nearest_point(0, 0, t.max_distance);
    ASSERT_EQ(hit.has_value(), t.index.has_value());
    if (hit) {
      EXPECT_EQ(hit->index, *t.index);
      EXPECT_EQ(hit->point.name, "first");
    }
  }
  // From (9,0) the nearest visible point is (10,0), 1 away, reported at index 3.
  EXPECT_EQ(c.find_nearest_point(9, 0)->index, 3u);  // position counts invisible points
  EXPECT_FALSE(PointCollection().find_nearest_point(0, 0));
  // Hidden points are never candidates, so an all-hidden collection has no nearest point even when
  // one sits exactly at the query.
  EXPECT_FALSE(collection_of({hidden(1, 1, 1), hidden(2, 2, 2)}).find_nearest_point(1, 1));
}

// When several fields are bad, the rows show which rule is checked first: scale, then contour
// step, then thick step, then the blending factor. NaN and infinity fail the step and factor
// rules, and the factor accepts both ends, 0 and 1.
TEST(ProjectSettingsTest, ValidationRulesInOrder) {
  const double nan = std::nan("");
  const struct {
    int scale;
    double step;
    int thick;
    double alpha;
    const char* message;  // empty when valid
  } cases[] = {
      {1000, 1.0, 5, 0.0, ""},
      {1000, 1.0, 5, 1.0, ""},
      {0, 0.0, 0, 2.0, "Масштаб должен быть больше 0"},
      {-500, 1.0, 5, 0.5, "Масштаб должен быть больше 0"},
      {1000, 0.0, 0, 0.5, "Высота сечения должна быть больше 0"},
      {1000, nan, 5, 0.5, "Высота сечения должна быть больше 0"},
      {1000, std::numeric_limits<double>::infinity(), 5, 0.5, "Высота сечения должна быть больше 0"},
      {1000, 0.5, -1, 0.5, "Шаг утолщенных горизонталей должен быть больше 0"},
      {1000, 0.5, 5, 1.5, "Коэффициент смешивания должен быть от 0 до 1"},
      {1000, 0.5, 5, -0.01, "Коэффициент смешивания должен быть от 0 до 1"},
      {1000, 0.5, 5, nan, "Коэффициент смешивания должен быть от 0 до 1"},
  };
  for (const auto& t : cases) {
    const auto [kind, message] =
        failure_of([&] { ProjectSettings(QStringLiteral("P"), {}, t.scale, t.step, t.thick, t.alpha); });
    EXPECT_EQ(message, QString::fromUtf8(t.message)) << t.scale << " " << t.step << " " << t.thick << " " << t.alpha;
    // The kind is checked only for failing rows, since a valid row leaves it empty.
    if (!message.isEmpty()) EXPECT_EQ(kind, "ValueError");
  }
  // Here a contour step of 0.25 taken 4 times gives the thick interval 1.0.
  EXPECT_DOUBLE_EQ(ProjectSettings(QStringLiteral("P"), {}, 500, 0.25, 4).thick_contour_interval(), 1.0);
}

TEST(ProjectSettingsTest, MapFormDefaultsUnknownKeysAndTypes) {
  // An empty map yields exactly the default-constructed settings.
  const ProjectSettings defaults = ProjectSettings::from_dict(Json::object());
  EXPECT_EQ(defaults, ProjectSettings());
  EXPECT_EQ(defaults.name, QStringLiteral("Новый проект"));
  EXPECT_EQ(defaults.scale, 1000);
  EXPECT_EQ(defaults.thick_contour_step, 5);

  const ProjectSettings s(QStringLiteral("Участок"), QStringLiteral("/data/п"), 500, 0.25, 4, 0.75);
  const Json map = s.to_dict();
  // Keys come out in a fixed order, and Cyrillic text is written as is, not escaped.
  EXPECT_EQ(dump_json_text(map, -1),
            "{\"name\": \"Участок\", \"location\": \"/data/п\", \"scale\": 500, \"contour_step\": 0.25, "
            "\"thick_contour_step\": 4, \"kriging_alpha\": 0.75}");
  EXPECT_EQ(ProjectSettings::from_dict(map), s);

  // An unknown key is refused with TypeError rather than ignored, and so is a number given as
  // text.
  EXPECT_EQ(failure_of([] { ProjectSettings::from_dict(Json{{"colour", "red"}}); }).first, "TypeError");
  EXPECT_EQ(failure_of([] { ProjectSettings::from_dict(Json{{"scale", "1000"}}); }).first, "TypeError");
  // A value of the right type but out of range fails the same rule the constructor applies.
  EXPECT_EQ(failure_of([] {
              ProjectSettings::from_dict(Json{{"scale", 0}});
            }).second,
            QStringLiteral("Масштаб должен быть больше 0"));
}

TEST(ProjectTest, FilePathMovesTheLocationAndNamesTheProject) {
  Project p;
  EXPECT_EQ(p.project_name(), QStringLiteral("Новый проект"));
  // The location becomes the directory part, and the name loses only the last extension, so
  // site.v2 keeps its inner dot.
  p.set_file_path(QStringLiteral("/surveys/north/site.v2.json"));
  EXPECT_EQ(p.settings.location, QStringLiteral("/surveys/north"));
  EXPECT_EQ(p.project_name(), QStringLiteral("site.v2"));
  // A name that is only a leading dot and letters is kept whole, not treated as an extension.
  p.set_file_path(QStringLiteral(".hidden"));
  EXPECT_EQ(p.project_name(), QStringLiteral(".hidden"));
  // Clearing the path brings back the default name.
  p.set_file_path(std::nullopt);
  EXPECT_EQ(p.settings.location, QStringLiteral("."));  // an empty path leaves the location
  EXPECT_EQ(p.project_name(), QStringLiteral("Новый проект"));
  EXPECT_EQ(p.to_string(), QStringLiteral("Project 'Новый проект': 0 points, 0 surfaces, scale 1:1000"));
  // The %1 and %2 in the name must appear literally in to_string, not be filled in as further
  // placeholders.
  p.set_file_path(QStringLiteral("/surveys/x%1y%2.json"));
  EXPECT_EQ(p.to_string(), QStringLiteral("Project 'x%1y%2': 0 points, 0 surfaces, scale 1:1000"));
}

// An expected area of nullopt also means no bounds. Hidden points give no messages and no area,
// while an empty project only warns. The one-line error comes with the zero-width box of the
// vertical line but not with the diagonal, whose 2 by 2 box gives area 4. points_count includes
// hidden points.
TEST(ProjectTest, StatisticsAndValidation) {
  const struct {
    const char* label;
    std::vector<Point3D> points;
    QStringList errors;
    QStringList warnings;
    std::optional<double> area;
  } cases[] = {
      {"empty", {}, {}, {QStringLiteral("Проект не содержит точек")}, std::nullopt},
      {"only invisible", {hidden(0, 0, 0), hidden(1, 1, 1), hidden(2, 5, 1)}, {}, {}, std::nullopt},
      {"one visible",
       {Point3D(4, 4, 4)},
       {QStringLiteral("Все точки лежат на одной линии")},
       {QStringLiteral("Недостаточно точек для построения поверхности (минимум 3)")},
       0.0},
      {"vertical line",
       {Point3D(1, 0, 0), Point3D(1, 5, 0), Point3D(1, 9, 0)},
       {QStringLiteral("Все точки лежат на одной линии")},
       {},
       0.0},
      {"sloping line", {Point3D(0, 0, 0), Point3D(1, 1, 0), Point3D(2, 2, 0)}, {}, {}, 4.0},
  };
  for (const auto& t : cases) {
    Project p;
    for (const auto& pt : t.points) p.points.add_point(pt);
    const auto report = p.validate();
    EXPECT_EQ(report.errors, t.errors) << t.label;
    EXPECT_EQ(report.warnings, t.warnings) << t.label;
    const auto st = p.get_statistics();
    EXPECT_EQ(st.points_count, t.points.size()) << t.label;
    EXPECT_EQ(st.bounds.has_value(), t.area.has_value()) << t.label;
    EXPECT_EQ(st.project_area, t.area) << t.label;
  }

  Project broken;
  broken.settings.kriging_alpha = 3;  // changed after construction
  // validate re-runs the settings rules and puts its own prefix before their message, so a change
  // made after construction is still caught.
  EXPECT_TRUE(broken.validate().errors.contains(
      QStringLiteral("Ошибка в настройках: Коэффициент смешивания должен быть от 0 до 1")));
}

TEST(ProjectTest, ClearingAndDataFlags) {
  Project p;
  EXPECT_FALSE(p.has_data());
  // has_data turns true with only a contour and no points.
  p.contours.push_back(Json::object());
  EXPECT_TRUE(p.has_data());
  p.points.add_point(Point3D(1, 2, 3));
  p.settings.scale = 2000;
  // Clearing removes data but keeps settings and counts as a change, so the project stays modified
  // until mark_saved.
  p.clear_all_data();
  EXPECT_FALSE(p.has_data());
  EXPECT_TRUE(p.is_modified());
  EXPECT_EQ(p.settings.scale, 2000);
  p.mark_saved();
  EXPECT_FALSE(p.is_modified());
}

TEST(ProjectTest, MapRoundTripKeepsSettingsAndPointsButNotTheOtherSequences) {
  // to_dict writes the version, settings and points; the surfaces list comes out empty although
  // one was added, and from_dict rebuilds an unmodified project.
  Project p(ProjectSettings(QStringLiteral("Карьер"), QStringLiteral("/d"), 2000, 0.5, 10, 0.2));
  p.points.add_point(Point3D(1.5, 2, 3, QStringLiteral("T1"), QStringLiteral("угол дома")));
  p.points.add_point(hidden(4, 5, 6));
  p.surfaces.push_back(Json::object());
  p.mark_modified();

  const Json map = p.to_dict();
  EXPECT_EQ(map["version"], "1.0.0");
  EXPECT_EQ(map["surfaces"], Json::array());
  // A whole coordinate is written with a fractional part, so y 2 appears as 2.0.
  EXPECT_EQ(dump_json_text(map["points"][0], -1),
            "{\"x\": 1.5, \"y\": 2.0, \"z\": 3.0, \"name\": \"T1\", \"description\": \"угол дома\", "
            "\"is_visible\": true}");

  const Project back = Project::from_dict(map);
  EXPECT_EQ(back.settings, p.settings);
  ASSERT_EQ(back.points.size(), 2u);
  EXPECT_EQ(back.points[0], p.points[0]);
  EXPECT_EQ(back.points[1], p.points[1]);
  EXPECT_TRUE(back.surfaces.empty());
  EXPECT_FALSE(back.is_modified());

  // Missing sections take defaults: the version, the settings and each point's visibility.
  Json partial = Json::parse(R"({"points": [{"x": 1, "y": 2, "z": 3}]})");
  const Project minimal = Project::from_dict(partial);
  EXPECT_EQ(minimal.version, "1.0.0");
  EXPECT_EQ(minimal.settings, ProjectSettings());
  EXPECT_TRUE(minimal.points[0].is_visible);

  // A point with no z fails with ValueError, while a y of the wrong type goes through the
  // coordinate check, which names the axis.
  EXPECT_EQ(failure_of([] { Project::from_dict(Json::parse(R"({"points": [{"x": 1, "y": 2}]})")); }).first,
            "ValueError");
  EXPECT_EQ(failure_of([] { Project::from_dict(Json::parse(R"({"points": [{"x": 1, "y": "2", "z": 0}]})")); }).second,
            QStringLiteral("Координата Y должна быть числом"));
}
