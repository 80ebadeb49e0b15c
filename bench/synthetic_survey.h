#pragma once
// Synthetic surveys for benchmarks: N points scattered over 1000 x 1000 m
// (3000 x 3000 m from one million points on), heights from a smooth terrain of
// about 80 m relief, quantised to 0.01 m. The same N and seed give the same
// survey on every machine.
#include <cstdint>
#include <string>
#include <vector>

#include "core/plan_model.h"

namespace karvel::bench {

struct SurveyPoint {
  std::string name;
  double north = 0.0;
  double east = 0.0;
  double height = 0.0;
};

// Typical local-grid origin of a survey: six- and seven-digit coordinates.
constexpr double kOriginNorth = 5400000.0;
constexpr double kOriginEast = 300000.0;

std::vector<SurveyPoint> make_survey(std::size_t count, std::uint64_t seed);
double terrain_height(double local_east, double local_north);
// Side of the square the survey covers, metres.
double survey_extent(std::size_t count);

// Writes "name north east height" lines; returns false when the file can't be written.
bool write_survey_txt(const std::vector<SurveyPoint>& survey, const std::string& path);

// Fills a model's points from the survey.
void load_into(PlanModel& model, const std::vector<SurveyPoint>& survey);

// The survey of `count` points (seed 42) in a model with its Delaunay TIN
// and contours every 0.5 m (index contours every 5 m), lists touched.
void load_surface(PlanModel& model, std::size_t count);

}  // namespace karvel::bench
