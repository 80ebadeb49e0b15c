#pragma once
// The symbols on the canvas: the seventeen outline tools with their
// previews and the four relief capture tools (relief_tools.h), installed by
// install_symbols_canvas, and the free functions the menu handlers and the
// delete-symbol tool call.
#include <QPoint>
#include <QRandomGenerator>
#include <functional>
#include <optional>

#include "core/area_kinds.h"

namespace karvel {

class DrawingWidget;

// `repeat(kind)` is what Repeat runs after an area of that kind was stored
// (its menu command); `random` places the talus circles.
void install_symbols_canvas(DrawingWidget& canvas, std::function<std::function<void()>(AreaKind)> repeat,
                            QRandomGenerator* random = QRandomGenerator::global());

// ---- outline tools ----
void start_area_outline_mode(DrawingWidget& canvas, AreaKind kind);
void stop_area_outline_mode(DrawingWidget& canvas, AreaKind kind);

// ---- picking and deletion ----
// The place in the kind's list of the area under a canvas position, or none
// (also without survey points).
std::optional<std::size_t> pick_area_at(DrawingWidget& canvas, AreaKind kind, const QPoint& pos);
// Deletes the kind's area at `index` as one command; an index outside the
// list does nothing. A deleted landslide records the delete-symbol command
// for Repeat.
void delete_area_at_index(DrawingWidget& canvas, AreaKind kind, std::size_t index);
// The delete-symbol tool's mode: the flag and the hidden pointer (the canvas
// draws its cross). What a press does there is the tool's.
void start_delete_lawn_mode(DrawingWidget& canvas);
void stop_delete_lawn_mode(DrawingWidget& canvas);

}  // namespace karvel
