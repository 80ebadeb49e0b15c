#pragma once
// The capture tools of the four relief symbols. Each picks two edges on
// survey points, first the upper edge (the brow), then the lower edge (the
// foot); the right-button menu's Finish closes the upper edge and then the
// lower one, which computes the hachures and stores the symbol as one
// command. One tool per mode row, made from its kind's row below.
#include <QColor>
#include <array>
#include <vector>

#include "canvas/canvas_tool.h"
#include "core/area_kinds.h"
#include "core/language.h"

namespace karvel {

struct PointTransform;

enum class ReliefStage { upper, lower };

struct ReliefToolRow {
  ReliefKind kind;
  ToolMode mode;
  TextTriple start_prompt;
  // The cliff and rock take the same point twice in a row; the slopes skip it.
  bool repeats_point;
  // The information box shown when the upper edge is closed (cliff and
  // rock); an empty title shows none.
  TextTriple box_title;
  TextTriple box_text;
  QColor preview_line;  // both themes
  // The stop sets the canvas's pointer rule (cliff) or the hidden pointer.
  bool stop_updates_pointer;
};

// In ReliefKind order.
const std::array<ReliefToolRow, kReliefKindCount>& relief_tool_rows();
const ReliefToolRow& relief_tool_row(ReliefKind kind);

class ReliefTool : public PointPickTool {
 public:
  ReliefTool(DrawingWidget& canvas, const ReliefToolRow& row);

  const ReliefToolRow& row() const { return row_; }
  ReliefStage stage() const { return stage_; }
  const std::vector<Point*>& upper() const { return upper_; }
  const std::vector<Point*>& lower() const { return lower_; }

  // Stops the other tools, then starts a new symbol on its upper edge.
  void start();
  // Ends the tool; the picks stay until the next start and store nothing.
  void stop() override;
  // Undo, Continue and Finish.
  void show_menu(const QPoint& pos) override;
  // Finish: closes the upper edge (two picks at least), or closes the lower
  // edge (two picks at least), stores the symbol and ends the tool.
  void finish();
  // Rings on the picks, the upper edge solid and the lower edge dashed.
  void draw_preview(const PaintContext& ctx) const;

 protected:
  void on_pick(Point* point) override;

 private:
  std::vector<Point*>& current() { return stage_ == ReliefStage::upper ? upper_ : lower_; }
  void close_upper_edge();
  void store_symbol();

  const ReliefToolRow& row_;
  ReliefStage stage_ = ReliefStage::upper;
  std::vector<Point*> upper_;
  std::vector<Point*> lower_;
};

// The four tools, one per mode row, and their preview steps.
void install_relief_tools(DrawingWidget& canvas);
ReliefTool* relief_tool(const DrawingWidget& canvas, ReliefKind kind);

}  // namespace karvel
