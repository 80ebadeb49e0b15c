#pragma once
// The symbol step of a sheet page: vegetation areas, relief symbols,
// landslides and the stone, gravel, boulder and talus areas, in the order
// later symbols cover earlier ones. Patterns are laid out by the symbols
// engine at k = max(1, print scale) / 1000, so a pattern keeps its paper
// size at every print scale; what every sheet shares (outlines, the built
// patterns, the contours a landslide redraws) is worked out once per
// document, the pattern files are read on every page.
#include <memory>

#include "pdf_print/plan_renderer.h"
#include "pdf_print/print_settings.h"
#include "pdf_print/world_window.h"
#include "symbols/area_patterns.h"

namespace karvel {

struct SymbolPlan;

// How far a symbol reaches beyond its node, or its outline, on paper: the
// farthest bush disc lies 2.56 mm from its node.
constexpr double kSymbolReachPt = 4.0 * PT_PER_MM;

// How a page's symbol step departs from the sheets'. The sheets take the
// defaults; the single fitted page (single_page_pdf.h), the older twin of
// the sheet writer, keeps rules of its own.
struct SymbolRules {
  // The single page's order: the relief symbols first, then the areas, the
  // regrowth outline and circles together between bog and grass; no
  // landslides, windfall or clearcut.
  bool single_page_order = false;
  // Area outlines and patterns set the symbol line width; without, they
  // take the width in force (the relief symbols and the bog pattern set it).
  bool area_widths = true;
  // How many steps the gravel grid reaches around the area's box.
  double gravel_margin = 1.0;
  // The boulder file is also looked for in ZEV beside the program's folder.
  bool boulders_from_zev = false;
  ReedLayout reed;

  static SymbolRules single_page();
};

// What every sheet of one document shares, at the print scale `scale_val`.
std::shared_ptr<const SymbolPlan> prepare_symbol_layers(const PrintInput& input, double scale_val);

// Draws the symbol step onto the page. Calls that cannot reach `win` (the
// sheet's clip grown by kSymbolReachPt) are left out; the pens are set all
// the same, so the page looks as it would unculled.
void draw_symbol_layers(PageCanvas& c, const SymbolPlan& plan, const PageMap& to_page, const WorldWindow& win,
                        const SymbolRules& rules = {});

}  // namespace karvel
