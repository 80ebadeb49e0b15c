/*
 * Lays out a longitudinal profile sheet, in millimetres of paper, as an ordered list of
 * primitives: a frame whose height follows the level range, a striped level bar, a stamp of
 * labelled rows below the frame, the ground line, ordinates, stationing, route points and turn
 * angles. x comes from chainage over the horizontal scale and y from the level above the bottom
 * level over the vertical scale, both rounded to whole millimetres, so x = 0 is chainage 0 and the
 * stamp lies at negative y. build_profile_drawing applies both refusal checks itself and returns
 * an empty drawing when either refuses, so a caller can show their messages first.
 */
#include "terrain_profile/profile_drawing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/numbers.h"

namespace karvel {

namespace {

constexpr double kThin = 0.1;
constexpr double kGroundWeight = 0.4;
constexpr double kRouteWeight = 0.3;
constexpr double kLevelBand = 10.0;  // mm
constexpr double kSmallText = 2.5;
constexpr double kCaptionText = 3.0;
constexpr double kRouteY = -77.5;
// Used when the trimmed profile name is empty.
const QString kDefaultProfileName = QStringLiteral("Продольный профиль");

// Whole millimetres, halves to the even neighbour (the default rounding mode).
double whole_mm(double v) {
  // For example 2.5 gives 2 and 3.5 gives 4.
  return std::nearbyint(v);
}

QString two_decimals(double v) {
  return QString::fromStdString(format_fixed(v, 2));
}

double h_scale_of(const ProfileDrawingSettings& s) {
  // A non-positive or NaN scale falls back to 1:1000; v_scale_of likewise falls back to 1:200.
  return s.h_scale > 0.0 ? s.h_scale : 1000.0;
}
double v_scale_of(const ProfileDrawingSettings& s) {
  return s.v_scale > 0.0 ? s.v_scale : 200.0;
}

// The sheet being laid out: primitives in order, all but the ground line on
// "Section".
class Sheet {
 public:
  // Keeps a reference to the caller's vector, which must outlive the Sheet; each call appends
  // exactly one primitive.
  explicit Sheet(std::vector<ProfilePrimitive>& out) : out_(out) {}
  void line(double x1, double y1, double x2, double y2, double lw = kThin) {
    out_.push_back(ProfileLinePrim{ProfileLayer::section, x1, y1, x2, y2, lw});
  }
  void rect(double x, double y, double w, double h, double lw = kThin, bool filled = false) {
    out_.push_back(ProfileRectPrim{ProfileLayer::section, x, y, w, h, lw, filled});
  }
  void text(double x, double y, QString text, double height, ProfileTextAlign align = ProfileTextAlign::left,
            double rotation = 0.0) {
    out_.push_back(ProfileTextPrim{ProfileLayer::section, x, y, std::move(text), height, rotation, align});
  }
  void circle(double cx, double cy, double r) {
    out_.push_back(ProfileCirclePrim{ProfileLayer::section, cx, cy, r, kThin});
  }

 private:
  std::vector<ProfilePrimitive>& out_;
};

}  // namespace

const char* profile_layer_name(ProfileLayer layer) {
  return layer == ProfileLayer::real_relief ? "Real_Relief" : "Section";
}

std::int64_t profile_level_divisions(const ProfileDrawingSettings& settings) {
  // Paper height of the level range: top 150, bottom 100 at 1:200 gives 250 mm, so 25 full bands
  // plus one gives 26 divisions.
  const double raw = (settings.top_level_m - settings.bottom_level_m) * 1000.0 / v_scale_of(settings);
  // An inverted range gives 1 division; a NaN range fails the comparison below and ends at the
  // cap.
  const double divisions = std::floor(std::max(0.0, raw) / kLevelBand) + 1.0;
  // Far beyond any frame that is drawn; keeps the count representable.
  if (!(divisions < 1e15)) return static_cast<std::int64_t>(1e15);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(divisions));
}

std::optional<TextTriple> profile_frame_refusal(const ProfileDrawingSettings& settings) {
  // The text is one message in three languages, one per field of TextTriple.
  if (profile_level_divisions(settings) <= kMaxProfileLevelDivisions) return std::nullopt;
  return TextTriple{
      QStringLiteral("Рамка профиля выше 100 м бумаги (более 10 000 делений шкалы отметок). Сузьте диапазон "
                     "между нижней и верхней отметками или уменьшите вертикальный масштаб."),
      QStringLiteral("The profile frame would be taller than 100 m of paper (more than 10,000 level divisions). "
                     "Narrow the range between the bottom and top levels or choose a smaller vertical scale."),
      QStringLiteral("剖面图框将高于 100 米图纸（超过 10,000 个高程分格）。请缩小底部与顶部高程之间的范围，"
                     "或选择更小的竖向比例尺。")};
}

double profile_length_limit_m(const ProfileDrawingSettings& settings) {
  // At 1:1000 one millimetre of paper is one metre of ground, so the limit is the smaller of
  // kMaxProfileLengthM and kMaxProfileSheetLengthMm metres.
  return std::min(kMaxProfileLengthM, kMaxProfileSheetLengthMm * h_scale_of(settings) / 1000.0);
}

std::optional<TextTriple> profile_length_refusal(double length_m, const ProfileDrawingSettings& settings) {
  const double limit = profile_length_limit_m(settings);
  if (length_m <= limit) return std::nullopt;
  const auto metres = [](double v) {
    // Huge or non-finite values switch to six significant digits so the message stays short.
    return std::abs(v) < 1e15 ? QString::number(v, 'f', 2) : QString::number(v, 'g', 6);
  };
  const QString length = metres(length_m), most = metres(limit);
  const QString scale = QString::number(std::nearbyint(h_scale_of(settings)), 'f', 0);
  return TextTriple{QStringLiteral("Профиль длиной %1 м не помещается на лист: при горизонтальном масштабе 1:%2 "
                                   "предел %3 м (100 м бумаги, не более 10 000 пикетов). Укоротите линию профиля "
                                   "или уменьшите горизонтальный масштаб.")
                        .arg(length, scale, most),
                    QStringLiteral("The profile would be %1 m long; at the horizontal scale 1:%2 a sheet takes at "
                                   "most %3 m (100 m of paper, no more than 10,000 stations). Shorten the profile "
                                   "line or choose a smaller horizontal scale.")
                        .arg(length, scale, most),
                    QStringLiteral("縱斷面長 %1 米，無法放入圖紙：水平比例 1:%2 時上限為 %3 米（100 米圖紙，"
                                   "最多 10,000 個樁號）。請縮短縱斷面線或選擇更小的水平比例尺。")
                        .arg(length, scale, most)};
}

QString profile_station_label(double chainage_m) {
  // Centimetres first, so that the remainder never reads 100.00.
  const auto cents = static_cast<std::int64_t>(std::nearbyint(std::max(0.0, chainage_m) * 100.0));
  const std::int64_t hundreds = cents / 10000;
  const std::int64_t rest = cents % 10000;
  QString label = QStringLiteral("ПК%1").arg(hundreds);
  if (rest != 0) label += QStringLiteral("+%1.%2").arg(rest / 100).arg(rest % 100, 2, 10, QLatin1Char('0'));
  return label;
}

ProfileDrawing build_profile_drawing(const std::vector<ProfilePoint>& points,
                                     const std::vector<std::size_t>& ordinate_indices,
                                     const ProfileDrawingSettings& settings) {
  ProfileDrawing drawing;
  // Too few points or a refusal yields a drawing with no primitives and a default bbox.
  if (points.size() < 2 || profile_frame_refusal(settings) ||
      profile_length_refusal(points.back().chainage_m, settings))
    return drawing;

  std::vector<std::size_t> ordinates;
  ordinates.reserve(ordinate_indices.size());
  // Out-of-range indices are dropped, then sorting and deduplication give the strictly ascending
  // order that the pairwise loops below rely on.
  for (std::size_t i : ordinate_indices)
    if (i < points.size()) ordinates.push_back(i);
  std::sort(ordinates.begin(), ordinates.end());
  ordinates.erase(std::unique(ordinates.begin(), ordinates.end()), ordinates.end());

  const double h_scale = h_scale_of(settings);
  const double v_scale = v_scale_of(settings);
  const double bottom = settings.bottom_level_m;
  // At 1:1000, chainage 123.4 m lands at x = 123 mm.
  const auto x_of = [h_scale](double chainage) { return whole_mm(chainage * 1000.0 / h_scale); };
  const auto y_of = [v_scale, bottom](double z) { return whole_mm((z - bottom) * 1000.0 / v_scale); };
  const double total = points.back().chainage_m;
  const double L = x_of(total);
  const std::int64_t divisions = profile_level_divisions(settings);
  // Whole bands, so the frame top can sit up to one band above the top level.
  const double H = kLevelBand * static_cast<double>(divisions);

  std::vector<ProfilePrimitive>& out = drawing.primitives;
  out.reserve(64 + static_cast<std::size_t>(divisions) * 3 + ordinates.size() * 4);
  Sheet sheet(out);

  // Frame and title.
  sheet.rect(0, 0, L, H);
  const QString name = settings.profile_name.trimmed();
  // Title and both scale captions are centred near the top of the frame.
  sheet.text(L / 2, H - 30, name.isEmpty() ? kDefaultProfileName : name, 5.0, ProfileTextAlign::center);
  sheet.text(L / 2, H - 36, QStringLiteral("Гор. масштаб 1:%1").arg(QString::number(std::nearbyint(h_scale), 'f', 0)),
             kCaptionText, ProfileTextAlign::center);
  sheet.text(L / 2, H - 40, QStringLiteral("Вер. масштаб 1:%1").arg(QString::number(std::nearbyint(v_scale), 'f', 0)),
             kCaptionText, ProfileTextAlign::center);

  // Level bar: 10 mm bands, every second one (from the lowest, band 0) filled.
  sheet.rect(-2, 0, 2, H);
  for (std::int64_t band = 0; band < divisions; ++band) {
    const double y = kLevelBand * static_cast<double>(band);
    // Odd bands get a filled rectangle with zero line width; every band gets a line at its lower
    // edge.
    if (band % 2 == 1) sheet.rect(-2, y, 2, kLevelBand, 0.0, true);
    sheet.line(-2, y, 0, y);
  }
  sheet.line(-2, H, 0, H);
  for (std::int64_t i = 1; i <= divisions; ++i) {
    const double y = kLevelBand * static_cast<double>(i);
    // Each label marks a band's top edge: bottom 100 at 1:200 gives 102.00 at y = 10.
    sheet.text(-3.5, y, two_decimals(bottom + y * v_scale / 1000.0), kSmallText, ProfileTextAlign::right);
  }

  // Stamp: the caption column, the row block and the row lines.
  sheet.rect(-65, -90, 65, 90);
  sheet.rect(0, -90, L, 90);
  // Row boundaries of the stamp; each caption below sits inside its row.
  for (double y : {-10.0, -20.0, -35.0, -50.0, -60.0}) sheet.line(-65, y, L, y);
  sheet.line(0, 0, 0, -90);
  static const std::pair<const char*, double> kCaptions[] = {
      {"Тип сечения", -7.0},         {"Уклон (‰) / Длина (м)", -17.0}, {"Проектные отметки (м)", -29.5},
      {"Черные отметки (м)", -44.5}, {"Расстояния (м)", -57.0},        {"Пикетаж", -70.0},
      {"План трассы", -82.0}};
  for (const auto& [caption, y] : kCaptions) sheet.text(-62, y, QString::fromUtf8(caption), kCaptionText);

  // Ground line.
  ProfilePolylinePrim ground{ProfileLayer::real_relief, {}, false, kGroundWeight};
  ground.points.reserve(points.size());
  // The only primitive on the Real_Relief layer, with vertices in rounded millimetres.
  for (const ProfilePoint& p : points) ground.points.push_back({x_of(p.chainage_m), y_of(p.z_m)});
  out.push_back(std::move(ground));

  // Ordinates, their ground heights and the distances between them.
  for (std::size_t i : ordinates)
    sheet.line(x_of(points[i].chainage_m), y_of(points[i].z_m), x_of(points[i].chainage_m), 0);
  for (std::size_t k = 0; k < ordinates.size(); ++k) {
    double x = x_of(points[ordinates[k]].chainage_m);
    // The rotated heights at the first and last ordinate are moved inward, 3.5 mm and 1 mm.
    if (k == 0)
      x += 3.5;
    else if (k + 1 == ordinates.size())
      x -= 1.0;
    sheet.text(x, -44, two_decimals(points[ordinates[k]].z_m), kSmallText, ProfileTextAlign::center, 90.0);
  }
  for (std::size_t k = 0; k + 1 < ordinates.size(); ++k) {
    const ProfilePoint &a = points[ordinates[k]], &b = points[ordinates[k + 1]];
    // Each distance between neighbouring ordinates is centred between them in the distance row.
    sheet.text((x_of(a.chainage_m) + x_of(b.chainage_m)) / 2, -56, two_decimals(b.chainage_m - a.chainage_m),
               kSmallText, ProfileTextAlign::center);
  }
  for (std::size_t k = 1; k + 1 < ordinates.size(); ++k) {
    const double x = x_of(points[ordinates[k]].chainage_m);
    // Inner ordinates get a separator tick through the distance row.
    sheet.line(x, -50, x, -60);
  }

  // Route line and stationing: every 100 m, every turn vertex and the end.
  sheet.line(0, kRouteY, L, kRouteY, kRouteWeight);
  // Rounding to micrometres lets nearly equal stations collapse to one after sorting.
  const auto micro = [](double c) { return std::nearbyint(c * 1e6) / 1e6; };
  std::vector<double> stations;
  // Total 250 m gives 0, 100 and 200; the 1e-6 tolerance keeps 300 for a total that is 300 m up to
  // rounding.
  for (double k = 0; 100.0 * k <= total + 1e-6; ++k) stations.push_back(micro(100.0 * k));
  for (const ProfilePoint& p : points)
    if (p.is_turn_vertex) stations.push_back(micro(p.chainage_m));
  stations.push_back(micro(total));
  std::sort(stations.begin(), stations.end());
  stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
  for (double station : stations) {
    const double x = x_of(station);
    sheet.line(x, -60, x, -63);
    const QString label = profile_station_label(station);
    // The start label is left-aligned and the end label right-aligned, both held inside the frame;
    // the others are centred on their tick.
    if (std::abs(station) <= 1e-6)
      sheet.text(1, -69, label, kCaptionText);
    else if (std::abs(station - total) <= 0.001)
      sheet.text(std::max(0.0, L - 1), -69, label, kCaptionText, ProfileTextAlign::right);
    else
      sheet.text(x, -69, label, kCaptionText, ProfileTextAlign::center);
  }

  // Route points: the start, each turn vertex, the end; the lengths between.
  std::vector<double> route{0.0};
  // Not deduplicated: a turn vertex at the same chainage as the start or end still gets its own
  // entry.
  for (const ProfilePoint& p : points)
    if (p.is_turn_vertex) route.push_back(p.chainage_m);
  route.push_back(total);
  for (std::size_t k = 0; k < route.size(); ++k) {
    const double x = x_of(route[k]);
    if (k == 0) {
      sheet.text(1, kRouteY - 5, QStringLiteral("т.1"), kCaptionText);
    } else if (k + 1 == route.size()) {
      sheet.text(std::max(0.0, L - 1), kRouteY - 5, QStringLiteral("т.%1").arg(k + 1), kCaptionText,
                 ProfileTextAlign::right);
    } else {
      sheet.circle(x, kRouteY, 0.75);
      // Numbers follow positions in the route list: route 0, 120, 250 gives "т.1", "Уг.2", "т.3".
      sheet.text(x, kRouteY - 5, QStringLiteral("Уг.%1").arg(k + 1), kCaptionText, ProfileTextAlign::center);
    }
  }
  // Lengths sit 2 mm above the route line, midway between route points.
  for (std::size_t k = 0; k + 1 < route.size(); ++k)
    sheet.text((x_of(route[k]) + x_of(route[k + 1])) / 2, kRouteY + 2, two_decimals(route[k + 1] - route[k]),
               kSmallText, ProfileTextAlign::center);

  // Turn angles: a leader 10 mm long at 30° up for a left turn, down for a right one.
  const double lead_x = 10.0 * std::cos(M_PI / 6.0);
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    if (!points[i].is_turn_vertex) continue;
    const auto at = [&points](std::size_t k) { return Vec2{points[k].east, points[k].north}; };
    // The deflection is taken from the profile points on each side; a turn whose deflection is
    // nothing, from a segment shorter than 1e-9 m, gets no leader.
    const std::optional<Deflection> turn = compute_left_deflection_angle_deg(at(i - 1), at(i), at(i + 1));
    if (!turn) continue;
    const double x = x_of(points[i].chainage_m);
    const bool left = turn->side > 0;
    sheet.line(x, kRouteY, x + lead_x, kRouteY + (left ? 5.0 : -5.0));
    // Left-turn text sits above the route line and right-turn text below it.
    sheet.text(x + 8.5, left ? -76.2 : -81.3, two_decimals(turn->degrees) + QStringLiteral("°"), kSmallText);
  }

  // Reaches past the caption column and the stamp's bottom edge, plus a 5 mm margin beyond the
  // frame's right and top.
  drawing.bbox = {-71, -95, L + 5, H + 5};
  return drawing;
}

}  // namespace karvel
