#pragma once
// The culling test of the print layers: a sheet's clip in world metres,
// grown by the reach of a layer, against which each drawing call's world box
// is tested before it is made.
#include <QRectF>
#include <algorithm>
#include <cmath>

#include "pdf_print/plan_renderer.h"

namespace karvel {

struct WorldBox {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

// The sheet's clip in world metres, grown by `reach_pt` page points; the
// test every culled call makes.
struct WorldWindow {
  bool all = true;  // no culling: everything passes
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool meets(double ax, double ay, double bx, double by) const {
    return all || !(std::max(ax, bx) < x0 || std::min(ax, bx) > x1 || std::max(ay, by) < y0 || std::min(ay, by) > y1);
  }
  bool holds(double x, double y) const { return meets(x, y, x, y); }
  bool meets(const WorldBox& b) const { return all || !(b.x1 < x0 || b.x0 > x1 || b.y1 < y0 || b.y0 > y1); }
  // A disc or square of half-size `r` about (x, y).
  bool near(double x, double y, double r) const { return meets(x - r, y - r, x + r, y + r); }
};

inline WorldWindow window_of(const QRectF& clip_pt, const PageMap& m, double reach_pt, bool cull) {
  WorldWindow w;
  if (!cull || !(m.p > 0) || !std::isfinite(m.p)) return w;
  w.all = false;
  w.x0 = m.e0 + (clip_pt.left() - reach_pt - m.ox) / m.p;
  w.x1 = m.e0 + (clip_pt.right() + reach_pt - m.ox) / m.p;
  w.y0 = m.n0 + (clip_pt.top() - reach_pt - m.oy) / m.p;
  w.y1 = m.n0 + (clip_pt.bottom() + reach_pt - m.oy) / m.p;
  return w;
}

}  // namespace karvel
