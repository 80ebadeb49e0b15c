#pragma once
// Chaikin corner cutting of contour polylines, the one smoothing that the
// canvas, the segment smoothing tool and the plan writers all show, and the
// display setting that chooses its number of passes.
#include <QString>
#include <map>

#include "core/records.h"

namespace karvel {

using ContourDisplaySettings = std::map<QString, int>;

inline const QString kChaikinIterationsKey = QStringLiteral("chaikin_iterations");
constexpr int kDefaultChaikinIterations = 2;
constexpr int kMinChaikinIterations = 1;
constexpr int kMaxChaikinIterations = 6;

// {chaikin_iterations: 2}
ContourDisplaySettings _default_contour_display_settings();

// The pass count of the settings (the defaults when absent, 2 when the key
// is missing), clamped to 1..6.
int _contour_chaikin_iterations(const ContourDisplaySettings* settings);

// max(1, iterations) Chaikin passes. Fewer than three points come back as
// they are. A polyline whose ends lie within 1e-7 m is a ring: it is cut
// round its closing segment too and comes back closed by a copy of its first
// point. An open polyline keeps its two ends.
Polyline _smooth_contour_polyline(const Polyline& polyline, int iterations = 1);

}  // namespace karvel
