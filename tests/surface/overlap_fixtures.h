#pragma once
// What the overlap repair's tests share: its two logs, a square region and
// whether two triangles lie over each other.
#include <QDir>
#include <QFile>
#include <QString>
#include <array>

#include "core/diagnostic_log.h"
#include "surface/overlap_repair.h"
#include "surface_fixtures.h"

namespace karvel::testing {

inline QString read_log(const QString& name) {
  QFile f(QDir::current().filePath(name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

inline void clear_logs() {
  QFile::remove(QDir::current().filePath(kTinLog));
  QFile::remove(QDir::current().filePath(kTinOverlapLog));
}

inline Vec2 at(const Point* p) {
  return {p->east, p->north};
}

inline OverlapRegion square_region(double e0, double n0, double e1, double n1) {
  OverlapRegion r;
  r.poly = {PlanePolygon{{{e0, n0}, {e1, n0}, {e1, n1}, {e0, n1}, {e0, n0}}, {}}};
  r.pair = {0, 1};
  return r;
}

// Whether two triangles share interior: no side of either has the other on
// its outer side by more than a hair.
inline bool interiors_meet(const TinTriangle& s, const TinTriangle& t) {
  const std::array<Vec2, 3> a{at(s.a()), at(s.b()), at(s.c())};
  const std::array<Vec2, 3> b{at(t.a()), at(t.b()), at(t.c())};
  const auto separated_by_side_of = [](const std::array<Vec2, 3>& p, const std::array<Vec2, 3>& q) {
    const double turn = signed_area(p[0], p[1], p[2]) > 0 ? 1.0 : -1.0;
    for (std::size_t k = 0; k < 3; ++k) {
      bool all_outside = true;
      for (const Vec2& w : q)
        if (turn * signed_area(p[k], p[(k + 1) % 3], w) > 1e-9) all_outside = false;
      if (all_outside) return true;
    }
    return false;
  };
  return !separated_by_side_of(a, b) && !separated_by_side_of(b, a);
}

}  // namespace karvel::testing
