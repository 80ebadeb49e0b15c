#pragma once
// The delete-symbol tool: one left click deletes the first symbol under it,
// asking the twenty-one kinds in a fixed order, and ends the tool; the right
// button ends it without deleting. It serves the `lawn_delete_mode` row.
#include <QPoint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "canvas/canvas_tool.h"
#include "core/area_kinds.h"

namespace karvel {

class AppContext;
class CommandRegistry;

// ---- relief symbols on the canvas ----
// The place in the kind's list of the relief symbol under a canvas position,
// or none. Without survey points, cliffs and slopes are measured under a view
// fitted to their own edges; rocks are not picked.
std::optional<std::size_t> pick_relief_at(DrawingWidget& canvas, ReliefKind kind, const QPoint& pos);
// Deletes the kind's symbol at `index` as one command; an index outside the
// list records nothing.
void delete_relief_at_index(DrawingWidget& canvas, ReliefKind kind, std::size_t index);

// ---- the cascade ----
using SymbolKind = std::variant<AreaKind, ReliefKind>;

// One kind the tool asks: its picker and its deletion.
struct DeleteCascadeRow {
  SymbolKind kind;
  std::function<std::optional<std::size_t>(DrawingWidget&, const QPoint&)> pick;
  std::function<void(DrawingWidget&, std::size_t)> erase;
};

// Every kind in the order the tool asks them: the first that finds a symbol
// under the click deletes it.
const std::vector<DeleteCascadeRow>& delete_cascade();

// When the row's picker finds a symbol at `pos`: deletes it, calls `stop`
// (when given) and returns true.
bool try_delete_and_stop(DrawingWidget& canvas, const DeleteCascadeRow& row, const QPoint& pos,
                         const std::function<void()>& stop);
// The cascade: the first row that deletes ends it. False when nothing was hit.
bool delete_symbol_at(DrawingWidget& canvas, const QPoint& pos, const std::function<void()>& stop);

class DeleteSymbolTool : public CanvasTool {
 public:
  explicit DeleteSymbolTool(DrawingWidget& canvas);
  // start_delete_lawn_mode and stop_delete_lawn_mode (symbols_canvas.h).
  void start();
  void stop() override;
  void press(QMouseEvent& event) override;
};

void install_delete_symbol_tool(DrawingWidget& canvas);

// The menu handler: with a project open and at least one symbol, starts the
// tool, shows its prompt and records itself for Repeat.
void start_delete_symbol(AppContext& ctx);

// Attaches the handler of `symbols.delete` and installs the tool.
void register_delete_symbol(AppContext& ctx, CommandRegistry& commands);

}  // namespace karvel
