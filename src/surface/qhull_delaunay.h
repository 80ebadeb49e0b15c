#pragma once
// Planar Delaunay triangulation through Qhull's reentrant library.
#include <QString>
#include <array>
#include <vector>

#include "core/records.h"

namespace karvel {

using IndexTriangle = std::array<int, 3>;

// The option strings of a TIN build, tried in this order, as the log names
// them. Qhull itself reads only the short form of "Qbbound-last".
extern const std::array<QString, 6> kQhullAttempts;

// The option string as Qhull accepts it ("Qbbound-last" becomes "Qbb").
QString qhull_option_text(const QString& options);

// One rejected attempt: the option string (as logged) and Qhull's error text.
struct QhullRejection {
  QString options;
  QString error;
};

// Delaunay triangles of `coords` (east, north) as sorted index triples, under
// one option string. Qhull receives the coordinates relative to the centre of
// their bounding box: a translation changes no triangle but keeps the lifted
// paraboloid well conditioned. Points with a non-finite coordinate take no
// part (Qhull never sees them). Throws QhullError with Qhull's text when Qhull
// rejects the input or the options, or when fewer than three points are finite.
std::vector<IndexTriangle> qhull_delaunay(const std::vector<Vec2>& coords, const QString& options);

// Tries every string of kQhullAttempts in order; the first accepted one gives
// the result. Rejections are appended to `rejections`; when all are rejected
// the result is empty and `rejections` holds all six.
std::vector<IndexTriangle> qhull_delaunay_with_attempts(const std::vector<Vec2>& coords,
                                                        std::vector<QhullRejection>& rejections);

}  // namespace karvel
