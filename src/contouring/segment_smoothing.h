#pragma once
// Replacing a stretch of one elevation contour by a circular arc: the arc,
// its splice into the polyline as drawn, the small pieces of the level that
// the arc sweeps over, the joining of the level's polylines that meet end to
// end, and the two undoable commands that store the result.
//
// Picks name a level and a polyline by their positions in
// `elevation_contours`; the caller makes sure these still name what was
// picked (the contours' revision has not moved since).
#include <optional>
#include <vector>

#include "core/command.h"
#include "core/records.h"

namespace karvel {

class PlanModel;

// A pick on a contour as drawn: the level's and the polyline's positions and
// the nearest point of the smoothed polyline.
struct ContourPick {
  int contour = -1;
  int polyline = -1;
  Vec2 snap;
};

// The polyline as drawn with `passes` Chaikin passes; the polyline itself
// when smoothing gives fewer than two points.
Polyline smoothed_or_stored(const Polyline& polyline, int passes);

// The arc from a through h to b as a chain of points starting near a and
// ending near b; the three points themselves when they give no arc
// (collinear, or two of them coincide).
std::vector<Vec2> smoothing_arc(Vec2 a, Vec2 h, Vec2 b);

struct ArcSplice {
  Polyline line;      // the polyline with the arc in place of the stretch
  Polyline replaced;  // the stretch that gave way
};

// Splices `arc` (running from a to b) into `s` between the points of `s`
// nearest a and b (the first of equally near points). On a ring (at least
// three points, ends less than 0.5 m apart) the shorter way round gives way,
// the stretch between the two indices on a tie; a ring stays closed. An open
// polyline always loses the stretch between the two indices. `s` has at
// least two points.
ArcSplice splice_arc(const Polyline& s, Vec2 a, Vec2 b, const std::vector<Vec2>& arc);

// The zone the arc sweeps over: the box of the replaced stretch grown by 15 %
// of its larger side plus 1 mm, on the side of the line a-b where h lies
// (h on the line counts as the right-hand side).
class SweptZone {
 public:
  SweptZone(const Polyline& replaced, Vec2 a, Vec2 b, Vec2 h);
  // Whether every point of a polyline with at least one point lies in the zone.
  bool covers(const Polyline& polyline) const;

 private:
  double min_x_ = 0.0, min_y_ = 0.0, max_x_ = 0.0, max_y_ = 0.0;
  Vec2 a_, b_;
  double side_ = 1.0;
};

// How near two ends must be to count as joined in a level: 0.5 m, or a
// thousandth of the level's extent when that is more.
double chain_tolerance(const std::vector<Polyline>& polylines);

struct MergedChain {
  Polyline line;             // the chain as one polyline, starting in polyline `from`
  std::vector<int> members;  // the chain's polyline positions, ascending
};

// The fewest polylines that join `from` to `to` end to end, merged into one
// (at each joint the earlier polyline's point stays). Of equally short chains
// the one found by visiting neighbours in ascending position wins. None when
// an index is out of range or no chain exists.
std::optional<MergedChain> merge_contour_chain(const std::vector<Polyline>& polylines, int from, int to);

// What one application changes.
struct SegmentSmoothing {
  enum class Outcome {
    nothing,        // the picks name no level or polyline, or different levels
    not_connected,  // two polylines that no chain of the level joins
    command,        // `command` stores the result
  };
  Outcome outcome = Outcome::nothing;
  CommandPtr command;
};

// Replaces the stretch of the level between a and b by the arc through h:
// one polyline is replaced in place (a SmoothContourSegmentCommand) unless
// pieces of the level are swept away or two polylines are joined, which
// replace the level's whole list (a SmoothContourMergeCommand; a joined
// polyline goes to the end of the list).
SegmentSmoothing plan_segment_smoothing(PlanModel& model, const ContourPick& a, const ContourPick& b, Vec2 h,
                                        int passes);

// Puts `new_polyline` (or, on undo, `old_polyline`) in place of one polyline
// of one level. The level is the one at `contour` with the elevation it had
// when the command was made (else the first record of that elevation), and
// the polyline the one equal to the line to be replaced, first looked for at
// `polyline`: positions alone could name another line once the contours
// changed. Throws PlanError, changing nothing, when there is no such line.
class SmoothContourSegmentCommand : public Command {
 public:
  SmoothContourSegmentCommand(PlanModel& model, int contour, int polyline, Polyline old_polyline,
                              Polyline new_polyline);
  void execute() override;
  void undo() override;

 private:
  void put(const Polyline& from, const Polyline& to);
  PlanModel& model_;
  int contour_;
  double elevation_;
  int polyline_;
  Polyline old_;
  Polyline new_;
};

// Sets one level's whole list of polylines, found as above, when the list is
// the one to be replaced; throws PlanError, changing nothing, otherwise.
class SmoothContourMergeCommand : public Command {
 public:
  SmoothContourMergeCommand(PlanModel& model, int contour, std::vector<Polyline> old_polylines,
                            std::vector<Polyline> new_polylines);
  void execute() override;
  void undo() override;

 private:
  void put(const std::vector<Polyline>& from, const std::vector<Polyline>& to);
  PlanModel& model_;
  int contour_;
  double elevation_;
  std::vector<Polyline> old_;
  std::vector<Polyline> new_;
};

}  // namespace karvel
