#pragma once
// One row per area kind: everything in which the seventeen outline tools
// differ. The command row (by id) holds the menu text and the name Repeat
// and Undo show; this table adds the prompt, the preview's look, the pointer
// and the menu's third entry.
#include <QColor>
#include <QString>
#include <array>

#include "core/area_kinds.h"
#include "core/language.h"

namespace karvel {

// The pointer a start or a stop sets: hidden (the canvas draws its own
// cross), the canvas's cross, or the canvas's rule for active modes.
enum class PointerRule { hidden, cross, mode_rule };
// The outline preview: the open chain of picks with a ring on each; windfall
// and clearcut add a band from the last pick to the cursor; the landslide
// draws its chain dashed and thinner, its rings in a second colour.
enum class OutlineLook { plain, rubber_band, dashed };
enum class ThirdEntry { exit, finish };

struct Rgb {
  int r = 0, g = 0, b = 0;
  QColor color() const { return QColor(r, g, b); }
};
// A colour in the light and in the dark theme.
struct ThemedColor {
  Rgb light, dark;
  QColor in(bool dark_theme) const { return (dark_theme ? dark : light).color(); }
};

struct AreaToolRow {
  AreaKind kind;
  const char* row_id;  // the command row: menu text, Repeat's and Undo's name
  // The status-bar prompt; "%1" and "%2" stand for the pattern steps.
  struct {
    const char* ru;
    const char* en;
    const char* zh;
  } prompt;
  int step_count;               // pattern steps shown in the prompt
  std::array<double, 2> steps;  // metres at 1:1000, times k
  ThemedColor line;             // the preview's segments
  ThemedColor ring;             // the preview's rings
  OutlineLook look;
  PointerRule on_start, on_stop;
  ThirdEntry third;
};

// In AreaKind order.
const std::array<AreaToolRow, kAreaKindCount>& area_tool_rows();
const AreaToolRow& area_tool_row(AreaKind kind);

// The prompt in `language`, its steps at scale factor `k` with two decimals.
QString area_prompt(const AreaToolRow& row, Language language, double k);

}  // namespace karvel
