/*
 * Implements the non-drawing half of PageCanvas. It keeps pen and transform state with a
 * save/restore stack, and maps clips to page points before handing them to the subclass's on_clip.
 * Font checks and measurements come from Qt at a fixed 1000-pixel size and are scaled to points.
 */
#include "pdf_print/page_canvas.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>

namespace karvel {

namespace {

// Metrics are taken at this pixel size and scaled: a pixel size is the same
// on every device, so nothing depends on the screen's resolution.
constexpr int kMetricPixels = 1000;

// Hinting and kerning are off so that widths scale linearly from the 1000-pixel measure to any
// point size.
QFont metric_font(const QString& family) {
  QFont font(family);
  font.setPixelSize(kMetricPixels);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  return font;
}

}  // namespace

bool font_family_available(const QString& family) {
  // The standard PDF face: Qt finds a stand-in for it through fontconfig.
  if (family == QLatin1String("Helvetica")) return true;
  // Each family's answer is cached for the life of the process after its first lookup.
  static QHash<QString, bool> known;
  const auto it = known.constFind(family);
  if (it != known.constEnd()) return *it;
  const bool ok = QFontDatabase().families().contains(family, Qt::CaseInsensitive);
  known.insert(family, ok);
  return ok;
}

double measure_text_width(const QString& text, const QString& family, double size_pt) {
  if (text.isEmpty()) return 0.0;
  // An advance of 550 pixels at the metric size becomes 5.5 points at 10 pt.
  return QFontMetricsF(metric_font(family)).horizontalAdvance(text) * size_pt / kMetricPixels;
}

FontMetrics measure_font(const QString& family, double size_pt) {
  const QFontMetricsF m(metric_font(family));
  // Qt's descent is positive below the baseline, so it is negated to the negative descent
  // FontMetrics holds.
  return {m.ascent() * size_pt / kMetricPixels, -m.descent() * size_pt / kMetricPixels};
}

bool set_font_or_helvetica(PageCanvas& c, const QString& font_name, double size_pt, QString& family) {
  family = font_name;
  if (c.set_font(family, size_pt)) return true;
  family = QStringLiteral("Helvetica");
  return c.set_font(family, size_pt);
}

bool PageCanvas::set_font(const QString& family, double size_pt) {
  if (!has_font(family)) return false;
  state_.pen.font_family = family;
  state_.pen.font_size = size_pt;
  return true;
}

void PageCanvas::save_state() {
  saved_.push_back(state_);
  on_save();
}

void PageCanvas::restore_state() {
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
  on_restore();
}

void PageCanvas::translate(double dx, double dy) {
  concat(1, 0, 0, 1, dx, dy);
}

void PageCanvas::rotate(double degrees) {
  QTransform r;
  r.rotate(degrees);  // y up: Qt's clockwise-on-screen is counter-clockwise here
  // Premultiplying applies the turn in the current user space, ahead of the existing transform, as
  // PDF's cm operator does; concat works the same way.
  state_.ctm = r * state_.ctm;
}

void PageCanvas::concat(double a, double b, double c, double d, double e, double f) {
  state_.ctm = QTransform(a, b, c, d, e, f) * state_.ctm;
}

void PageCanvas::clip_rect(double x, double y, double w, double h) {
  QPainterPath p;
  p.addRect(x, y, w, h);
  clip_path(p);
}

void PageCanvas::clip_path(const QPainterPath& path) {
  state_.clipped = true;
  // The clip is mapped with the transform in force now, so later translations or turns do not move
  // it; clipped stays set until a restore brings back an earlier state.
  on_clip(state_.ctm.map(path));
}

double PageCanvas::text_width(const QString& text, const QString& family, double size_pt) const {
  return measure_text_width(text, family, size_pt);
}

FontMetrics PageCanvas::font_metrics(const QString& family, double size_pt) const {
  return measure_font(family, size_pt);
}

bool PageCanvas::has_font(const QString& family) const {
  return font_family_available(family);
}

}  // namespace karvel
