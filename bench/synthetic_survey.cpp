/*
 * Generates reproducible survey points from a seeded mt19937_64 and a fixed terrain function,
 * writes them as text, and loads them into a PlanModel. make_survey draws x then y for each point,
 * so a seed always yields the same sequence. load_surface then builds the TIN and contours from
 * all points the model holds after loading.
 */
#include "synthetic_survey.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "contouring/contour_generation.h"
#include "contouring/contour_levels.h"
#include "core/numbers.h"
#include "surface/qhull_delaunay.h"

namespace karvel::bench {

namespace {
constexpr double kSmallExtentM = 1000.0;
constexpr double kLargeExtentM = 3000.0;
constexpr std::size_t kLargeSurvey = 1000000;

// Uniform in [0, 1) from the raw generator, so the result does not depend on
// the standard library's distribution code.
double unit(std::mt19937_64& rng) {
  // Shifting keeps the top 53 of the generator's 64 bits, and the product scales them into the
  // unit range.
  return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}
}  // namespace

// One million points and more cover 3000 m a side, fewer cover 1000 m: 999999 points give 1000,
// and 1000000 give 3000.
double survey_extent(std::size_t count) {
  return count >= kLargeSurvey ? kLargeExtentM : kSmallExtentM;
}

double terrain_height(double x, double y) {
  // A few smooth waves and a hill: about 80 m from the lowest to the highest point.
  const double u = x / 1000.0, v = y / 1000.0;
  double h = 150.0;
  h += 18.0 * std::sin(2.1 * u + 0.3) * std::cos(1.7 * v - 0.4);
  h += 9.0 * std::sin(4.3 * u + 1.9 * v);
  h += 4.0 * std::cos(7.9 * v - 2.3 * u + 0.7);
  const double dx = u - 0.55, dy = v - 0.45;
  h += 22.0 * std::exp(-(dx * dx + dy * dy) / 0.08);
  return h;
}

std::vector<SurveyPoint> make_survey(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double extent = survey_extent(count);
  std::vector<SurveyPoint> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double x = unit(rng) * extent;
    const double y = unit(rng) * extent;
    // The terrain is sampled at coordinates scaled back to a 1000 m square, so a large survey
    // stretches the same relief over 3000 m: x = 1500 on a 3000 m extent is read at 500.
    const double h = round_half_even(terrain_height(x * kSmallExtentM / extent, y * kSmallExtentM / extent), 2);
    out.push_back(
        {std::to_string(i + 1), round_half_even(kOriginNorth + y, 3), round_half_even(kOriginEast + x, 3), h});
  }
  return out;
}

bool write_survey_txt(const std::vector<SurveyPoint>& survey, const std::string& path) {
  // Binary mode writes each newline unchanged. A short fwrite closes the file and fails at once.
  // The final fclose result also reports buffered data that could not be flushed.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string line;
  for (const auto& p : survey) {
    line = p.name + ' ' + format_fixed(p.north, 3) + ' ' + format_fixed(p.east, 3) + ' ' + format_fixed(p.height, 2) +
           '\n';
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
      std::fclose(f);
      return false;
    }
  }
  return std::fclose(f) == 0;
}

void load_into(PlanModel& model, const std::vector<SurveyPoint>& survey) {
  // Points already in the model are kept; the list is touched once, after all are appended.
  model.points.reserve(model.points.size() + survey.size());
  for (const auto& p : survey)
    model.points.push_back(model.new_point(QString::fromStdString(p.name), p.north, p.east, p.height));
  model.touch(ModelList::points);
}

void load_surface(PlanModel& m, std::size_t count) {
  // Seed 42 is fixed so every benchmark gets the same surface; the text "0.5" matches the interval
  // passed to generate_elevation_contours below.
  load_into(m, make_survey(count, 42));
  m.contour_height = QStringLiteral("0.5");
  std::vector<Vec2> coords;
  coords.reserve(m.points.size());
  // Coordinates follow m.points in order, east as x and north as y, so each triangle index below
  // names the point at that position in m.points.
  for (const Point* pt : m.points) coords.push_back({pt->east, pt->north});
  for (const IndexTriangle& t : qhull_delaunay(coords, QStringLiteral("QJ")))
    m.tin_triangles.emplace_back(m.points[t[0]], m.points[t[1]], m.points[t[2]]);
  m.elevation_contours = generate_elevation_contours(m.tin_triangles, 0.5);
  apply_index_flags(m.elevation_contours, 5.0);
  // Both derived lists are touched only after the contours have their index flags.
  m.touch(ModelList::tin_triangles);
  m.touch(ModelList::elevation_contours);
}

}  // namespace karvel::bench
