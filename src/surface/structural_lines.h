#pragma once
// Structural (break) lines: points generated along picked survey points, and
// the undoable commands that add and delete a line with its points.
#include <QPointF>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/plan_model.h"

namespace karvel {

constexpr double kStructuralStepFloorM = 0.1;
constexpr double kStructuralStepScaleDivisor = 500.0;
constexpr double kZeroSegmentM = 1e-9;
constexpr double kStructuralLinePickPx = 10.0;

// Spacing of generated points: max(0.1, S / 500) m with S the survey scale
// text as a number (1000 when it is not one).
double structural_line_step(const QString& survey_scale);

// The number r of the next line's names "SL_{r}_{i}_{k}": one more than the
// largest r among the names of `points` and of every record's generated
// points, so that a new line never takes the names of a line that exists.
int next_structural_line_number(const PlanModel& model);

// The record for `picks` (at least two, else nothing): the picks as base and
// new points every step along each segment, never on a segment's end, heights
// interpolated linearly. The new points live in the model's store but are in
// no list yet.
std::optional<StructuralLine> make_structural_line(PlanModel& model, const std::vector<Point*>& picks);

bool same_structural_line(const StructuralLine& a, const StructuralLine& b);

// The index of the line whose base polyline passes nearest to `click` (in
// screen pixels, through `to_screen`) within 10 px; ties go to the earlier
// line. Records without base segments are never picked.
std::optional<int> pick_structural_line(const std::vector<StructuralLine>& lines,
                                        const std::function<QPointF(const Point&)>& to_screen, QPointF click);

// Creates one structural line record.
class CreateStructuralLineCommand : public Command {
 public:
  CreateStructuralLineCommand(PlanModel& model, StructuralLine rec);
  void execute() override;
  void undo() override;

  PlanModel& mw;
  StructuralLine rec;
};

// Deletes one structural line record.
class DeleteStructuralLineCommand : public Command {
 public:
  DeleteStructuralLineCommand(PlanModel& model, int li, StructuralLine rec);
  // Removes the record at `li`, its generated points and copies of them (same
  // name and position) that no remaining record holds.
  void execute() override;
  // Puts the record back at `li` and every removed point back at its place.
  void undo() override;

  PlanModel& mw;
  int li = 0;
  StructuralLine rec;

 private:
  std::vector<std::pair<std::size_t, Point*>> removed_;  // (former index, point), ascending
};

}  // namespace karvel
