/*
 * Writes the plan model as a DXF drawing. PlanDxf::write first declares the text style, linetypes
 * and layers. It then emits the entity groups in a fixed sequence: contours and their labels,
 * fills, lines and area symbols, TIN faces, boundaries, then points and texts, and finishes the
 * writer. Record writers wrap each record in naming, so a ValueError from the writer names the
 * contour, line, triangle or point it came from; many groups go through guarded, while others are
 * called bare. export_plan_dxf runs this through a QSaveFile and turns open and commit failures
 * into permission or I/O errors, and GeneratedPointFilter keeps survey points that repeat
 * generated points off the drawing.
 */
#include "plan_export/plan_dxf.h"

#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "contouring/contour_smoothing.h"
#include "core/diagnostic_log.h"
#include "core/numbers.h"
#include "plan_export/plan_dxf_sections.h"
#include "surface/side_limit.h"
#include "surface/tin_heights.h"

namespace karvel {

// Each entry gives a layer's name, color number and lineweight in millimetres; frame declares one
// layer per entry, and the sections name their layers with these strings.
const PlanDxfLayer kPlanDxfLayers[15] = {
    {"Boundary", 1, 0.10},
    {"TIN_surface", 8, 0.10},
    {"Contour_line", 33, 0.10},
    {"Index_contours", 33, 0.30},
    {"Elevation_points", 7, 0.0},
    {"Elevation_points_num", 5, 0.0},
    {"Elevation_points_hight", 7, 0.0},
    {"Elevation_points_txt", 3, 0.0},
    {"Structural_line", 6, 0.10},
    {"Vegetation", 7, 0.10},
    {"Relief", 7, 0.25},
    {"Ground", 7, 0.10},
    {"Grid", 3, 0.10},
    {"Draw", 7, 0.13},
    {"Annotations", 7, 0.13},
};

using namespace plan_dxf_internal;

namespace {

const Point& corner(const Point* p) {
  // Turns a missing corner into a ValueError instead of a null dereference, so naming can attach
  // the record to it.
  if (!p) throw ValueError(QStringLiteral("a point of the drawing is missing"));
  return *p;
}

DxfVec3 at(const Point& p) {
  return {p.east, p.north, p.height};
}

bool finite(const Point& p) {
  return std::isfinite(p.east) && std::isfinite(p.north) && std::isfinite(p.height);
}

// A record the drawing refuses names itself in the message: `write` writes
// it, `record` says which it is.
template <typename Write, typename Record>
void naming(Record&& record, Write&& write) {
  // record is called only on failure, so its text is built only then. Exceptions other than
  // ValueError pass unchanged, and the new message reads "<record>: <reason>".
  try {
    write();
  } catch (const ValueError& e) {
    throw ValueError(QStringLiteral("%1: %2").arg(record(), QString::fromUtf8(e.what())));
  }
}

// The record by its kind and number, and the first of its points that lies
// nowhere, if one does.
QString record_text(const QString& record, const std::vector<const Point*>& points) {
  // Null points are passed over, and only the first non-finite point is named.
  for (const Point* p : points)
    if (p && !finite(*p)) return QStringLiteral("%1, %2").arg(record, point_position_text(*p));
  return record;
}

QString numbered(const char* kind, std::size_t index) {
  // Numbers are shown 1-based: index 0 of "TIN triangle" reads "TIN triangle 1".
  return QStringLiteral("%1 %2").arg(QLatin1String(kind), QString::number(static_cast<qulonglong>(index + 1)));
}

// Characters as the reader sees them, not UTF-16 units.
std::size_t character_count(const QString& text) {
  std::size_t n = 0;
  // A surrogate pair counts once because its low half adds nothing, so "a" followed by one
  // character outside the basic plane counts 2, not 3.
  for (const QChar c : text) n += c.isLowSurrogate() ? 0 : 1;
  return n;
}

}  // namespace

namespace plan_dxf_internal {

void PlanDxf::frame() {
  dxf_.add_text_style(kTextStyle, kTextFont, kTextOblique);
  dxf_.add_linetype(kDashedLinetype, "Dashed __ __", {12.0, -6.0});
  // The talus section draws with it; all tables precede the entities.
  const double d = kTalusDashAt1000 * scale_.k;
  dxf_.add_linetype(kTalusLinetype, "Talus dash 1m gap 1m", {d, -d});
  for (const PlanDxfLayer& layer : kPlanDxfLayers)
    dxf_.add_layer(layer.name, layer.aci, dxf_lineweight(layer.lineweight_mm));
  dxf_.begin_entities();
}

void PlanDxf::write() {
  step(PlanDxfStep::initializing);
  // IoError passes through untouched. Any other setup failure is first logged to kEdgeFlipLog,
  // then rethrown, so no entities are written.
  try {
    frame();
  } catch (const IoError&) {
    throw;
  } catch (const std::exception& e) {
    append_log(kEdgeFlipLog, QStringLiteral("[DXF][INIT][ERR] %1\n").arg(QString::fromStdString(describe_error(e))));
    throw;
  }
  step(PlanDxfStep::contours);
  elevation_contours();
  // Called directly, not through guarded, and before any label is placed, so too many labels stops
  // the export.
  check_index_label_count();
  guarded([&] { index_contour_labels(); });
  step(PlanDxfStep::fills);
  guarded([&] { queue_element_fills(); });
  step(PlanDxfStep::lines_and_texts);
  structural_lines();
  forest_areas();
  flush_fills();
  open_ground_areas();
  stone_areas();
  bush_areas();
  landslide_areas();
  guarded([&] { gravel_areas(); });
  talus_areas();
  guarded([&] { boulder_areas(); });
  relief_symbols();
  guarded([&] { rock_hachures(); });
  guarded([&] { grid_crosses(); });
  guarded([&] { draw_elements(); });
  step(PlanDxfStep::tin);
  tin_faces();
  step(PlanDxfStep::boundaries);
  surface_boundaries();
  step(PlanDxfStep::points);
  survey_points();
  guarded([&] { generated_points(); });
  guarded([&] { queued_texts(); });
  guarded([&] { annotations(); });
  step(PlanDxfStep::saving);
  dxf_.finish();
}

void PlanDxf::elevation_contours() {
  // Each polyline is smoothed with the configured passes; when smoothing yields nothing, the raw
  // vertices are written.
  const int passes = options_.chaikin_iterations;
  for (const ElevationContour& contour : model_.elevation_contours) {
    DxfLook line = look(contour.thick ? "Index_contours" : "Contour_line", kBrown);
    line.lineweight = dxf_lineweight(contour.thick ? kIndexLineweightMm : kContourLineweightMm);
    for (const Polyline& raw : contour.polylines) {
      Polyline smoothed = _smooth_contour_polyline(raw, passes);
      const Polyline& vertices = smoothed.empty() ? raw : smoothed;
      // Not flagged closed: a closed contour repeats its first vertex.
      if (vertices.size() >= 2)
        naming(
            [&] {
              return QStringLiteral("contour line at elevation %1")
                  .arg(QString::fromStdString(format_shortest(contour.elevation)));
            },
            [&] { dxf_.lwpolyline(line, vertices, contour.elevation); });
    }
  }
}

void PlanDxf::check_index_label_count() const {
  // The count is only compared with kMaxIndexLabels. The message reports one label per 100·k m, so
  // 200 m at k 2.
  const std::size_t labels = index_contour_label_bound(model_.elevation_contours, scale_.k, kMaxIndexLabels + 1);
  if (labels <= kMaxIndexLabels) return;
  throw ValueError(QStringLiteral("the index contours would carry more than %1 labels (one every %2 m of line), "
                                  "more than a drawing holds")
                       .arg(kMaxIndexLabels)
                       .arg(QString::number(100.0 * scale_.k, 'g', 6)));
}

void PlanDxf::index_contour_labels() {
  const int passes = options_.chaikin_iterations;
  std::vector<IndexLabelPlacement> labels;
  if (options_.heights) {
    labels = index_contour_label_placements(model_.elevation_contours, passes, scale_.k, options_.heights);
  } else {
    // Where the labels sample the slope does not hang on the heights found:
    // a first pass notes the positions, one walk over the TIN answers them
    // all, and the second pass takes the answers in the same order.
    std::vector<std::pair<double, double>> asked;
    index_contour_label_placements(model_.elevation_contours, passes, scale_.k,
                                   [&asked](double north, double east) -> std::optional<double> {
                                     asked.emplace_back(north, east);
                                     return std::nullopt;
                                   });
    TinHeightLookup own(model_);
    const std::vector<double> answers = own.interpolate_heights_from_surface(asked);
    std::size_t next = 0;
    labels = index_contour_label_placements(
        model_.elevation_contours, passes, scale_.k, [&](double north, double east) -> std::optional<double> {
          // Answers are handed out in the order noted for as long as each position matches; the
          // first mismatch sends this call and every later one to a single lookup.
          if (next < asked.size() && asked[next] == std::pair(north, east)) return answers[next++];
          next = asked.size();  // not the positions noted: asked one by one from here
          return own.interpolate_height_from_surface(north, east);
        });
  }
  const double h1 = kLabelHeightAt1000 * scale_.k;
  const bool r2000 = dxf_.version() == DxfVersion::r2000;
  // Under R2000 the mask takes kNearWhiteR2000 as its color, otherwise kBlack; both get kMaskWhite
  // as true color.
  DxfLook mask = look("Index_contours", r2000 ? kNearWhiteR2000 : kBlack);
  mask.true_color = kMaskWhite;
  DxfLook label = look("Index_contours", kBrown);
  label.true_color = kLabelBrown;
  for (const IndexLabelPlacement& placement : labels) {
    const QString text = placement.text.trimmed();
    if (text.isEmpty()) continue;
    const double a = placement.angle * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    guarded([&] {
      // The box is 0.6·h1 wide per character plus 0.7·h1, and 1.6·h1 tall. At h1 2, "120" gives a
      // 5.0 by 3.2 box, centred on the label and turned by its angle through corner_at.
      const double w = 0.6 * h1 * static_cast<double>(std::max<std::size_t>(1, character_count(text))) + 0.7 * h1;
      const double box_h = 1.2 * h1 + 0.4 * h1;
      auto corner_at = [&](double u, double v) {
        return Vec2{placement.x + u * ca - v * sa, placement.y + u * sa + v * ca};
      };
      const Vec2 c1 = corner_at(-w / 2, -box_h / 2), c2 = corner_at(w / 2, -box_h / 2),
                 c3 = corner_at(w / 2, box_h / 2), c4 = corner_at(-w / 2, box_h / 2);
      // SOLID takes its corners in zigzag order, so c4 comes before c3 to fill the rectangle
      // rather than a bowtie; the mask goes out before its label so the label draws over it.
      dxf_.solid(mask, c1, c2, c4, c3);
    });
    guarded([&] {
      DxfText t;
      t.at = {placement.x, placement.y, 0.0};
      t.text = text;
      t.height = h1;
      t.rotation = placement.angle;
      t.oblique = kTextOblique;
      t.style = kTextStyle;
      t.halign = DxfHAlign::center;
      t.valign = DxfVAlign::middle;
      dxf_.text(label, t);
    });
  }
}

void PlanDxf::structural_lines() {
  const DxfLook line = look("Structural_line");
  Polyline vertices;
  for (std::size_t i = 0; i < model_.structural_lines.size(); ++i) {
    const StructuralLine& record = model_.structural_lines[i];
    if (record.base.size() < 2) continue;
    vertices.clear();
    // The braced list evaluates left to right, so corner rejects a null point before p->north
    // reads it; this also means base.front() is known to be non-null below.
    for (const Point* p : record.base) vertices.push_back({corner(p).east, p->north});
    naming(
        [&] {
          return record_text(numbered("structural line", i), {record.base.begin(), record.base.end()});
        },
        [&] { dxf_.lwpolyline(line, vertices, record.base.front()->height); });
  }
}

void PlanDxf::grid_crosses() {
  if (!model_.grid_nodes) return;
  const DxfLook cross = look("Grid", kGreen);
  // Each node gets two arms of half-length kGridHalfCross·k at zero height.
  const double half = kGridHalfCross * scale_.k;
  for (const GridNode& node : *model_.grid_nodes) {
    guarded([&] {
      dxf_.line(cross, {node.x - half, node.y, 0.0}, {node.x + half, node.y, 0.0});
      dxf_.line(cross, {node.x, node.y - half, 0.0}, {node.x, node.y + half, 0.0});
    });
  }
}

void PlanDxf::tin_faces() {
  PointExtent extent;
  for (const Point* p : model_.points) extent.add(*p);
  // Triangles with any side longer than the limit drawn from the points' extent are left out of
  // the drawing.
  const double limit = tin_side_limit(extent);
  const DxfLook face = look("TIN_surface", kGray);
  const auto& tin = model_.tin_triangles;
  // The points of a triangle a few places ahead are asked for early, so
  // that their memory loads overlap instead of queueing.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < tin.size(); ++i) {
    if (i + kAhead < tin.size()) {
      for (const Point* p : tin[i + kAhead].v)
        if (p) __builtin_prefetch(&p->north);
    }
    const TinTriangle& t = tin[i];
    // corner throws for a missing vertex, so a triangle that lacks a point stops the export here.
    const Point &a = corner(t.a()), &b = corner(t.b()), &c = corner(t.c());
    auto longer = [limit](const Point& p, const Point& q) {
      const double de = std::abs(p.east - q.east), dn = std::abs(p.north - q.north);
      // A side shorter than 1.5 times its longer leg is not longer than the
      // limit, with room to spare for hypot's last bit.
      if (1.5 * std::max(de, dn) < limit) return false;
      return std::hypot(de, dn) > limit;
    };
    if (longer(a, b) || longer(b, c) || longer(c, a)) continue;
    // A 3DFACE always has four corners; repeating c makes it a triangle.
    naming(
        [&] {
          return record_text(numbered("TIN triangle", i), {&a, &b, &c});
        },
        [&] { dxf_.face3d(face, at(a), at(b), at(c), at(c)); });
  }
}

void PlanDxf::surface_boundaries() {
  DxfLook ring_look = look("Boundary", kRed);
  ring_look.lineweight = dxf_lineweight(kBoundaryLineweightMm);
  Polyline ring;
  for (std::size_t i = 0; i < model_.completed_contours.size(); ++i) {
    const SurfaceBoundary& boundary = model_.completed_contours[i];
    if (boundary.empty()) continue;
    ring.clear();
    for (const Point* p : boundary) ring.push_back({corner(p).east, p->north});
    // Closed by repeating the first point, not by the closed flag.
    const Point &first = *boundary.front(), &last = *boundary.back();
    // A one-point boundary has equal first and last, so nothing is appended and the size check
    // drops it. A ring whose last point repeats the first in all three numbers is written as
    // given.
    if (first.east != last.east || first.north != last.north || first.height != last.height)
      ring.push_back(ring.front());
    if (ring.size() >= 2)
      naming(
          [&] {
            return record_text(numbered("surface boundary", i), {boundary.begin(), boundary.end()});
          },
          [&] { dxf_.lwpolyline(ring_look, ring, first.height); });
  }
}

void PlanDxf::survey_points() {
  std::optional<GeneratedPointFilter> generated;
  // If the filter was not built, generated stays empty and no point is excluded.
  guarded([&] { generated.emplace(model_); });
  const DxfLook point_look = look("Elevation_points");
  const DxfLook name_look = look("Elevation_points_num");
  const DxfLook height_look = look("Elevation_points_hight");
  const DxfLook note_look = look("Elevation_points_txt");
  // s is the survey scale over 1000, so at 500 the 1·s offsets are 0.5 drawing units.
  const double s = scale_.s;
  DxfText t;
  t.height = h_;
  t.oblique = kTextOblique;
  t.style = kTextStyle;
  for (const Point* p : model_.points) {
    if (generated && generated->excluded(p)) continue;
    // The point itself goes through naming, so a ValueError from writing it names the position;
    // its texts go through guarded.
    naming([&] { return point_position_text(*p); }, [&] { dxf_.point(point_look, at(*p)); });
    guarded([&] {
      t.at = {p->east - 1.0 * s, p->north, 0.0};
      t.text = p->name;
      t.ascii = {};
      t.halign = DxfHAlign::right;
      dxf_.text(name_look, t);
    });
    // t carries over between texts: the left alignment set here holds for the height and the note,
    // and ascii is cleared before the note so the note is written from text.
    t.halign = DxfHAlign::left;
    guarded([&] {
      // Two decimals, so 12.5 prints as 12.50.
      const std::string height = format_fixed(p->height, 2);
      t.at = {p->east + 1.0 * s, p->north + 0.5 * s, 0.0};
      t.ascii = height;
      dxf_.text(height_look, t);
    });
    t.ascii = {};
    if (!p->annotation.isEmpty()) {
      guarded([&] {
        t.at = {p->east + 1.0 * s, p->north - 1.0 * s, 0.0};
        t.text = p->annotation;
        dxf_.text(note_look, t);
      });
    }
  }
}

void PlanDxf::generated_points() {
  const DxfLook on_line = look("Structural_line");
  DxfText t;
  t.height = h_;
  for (const StructuralLine& record : model_.structural_lines) {
    for (const Point* g : record.generated) {
      const Point& p = corner(g);
      dxf_.point(on_line, at(p));
      const std::string height = format_fixed(p.height, 2);
      // Texts sit h_ east of the point, the height h_ south and the name h_ north, at the point's
      // height rather than zero. None of these calls is wrapped, so one failure ends the rest of
      // the group.
      t.at = {p.east + h_, p.north - h_, p.height};
      t.ascii = height;
      dxf_.text(on_line, t);
      t.at = {p.east + h_, p.north + h_, p.height};
      t.ascii = {};
      t.text = p.name;
      dxf_.text(on_line, t);
    }
  }
}

}  // namespace plan_dxf_internal

PlanDxfScale plan_dxf_scale(const PlanModel& model) {
  PlanDxfScale f;
  f.survey_scale = model.survey_scale_value();
  // k floors the survey scale at 1 before dividing, while s does not: a scale of 0 gives k 0.001
  // and s 0.
  f.k = std::max(1.0, f.survey_scale) / 1000.0;
  f.s = f.survey_scale / 1000.0;
  return f;
}

struct GeneratedPointFilter::Impl {
  QSet<const Point*> generated;
  QHash<QString, std::vector<const Point*>> by_name;
};

GeneratedPointFilter::GeneratedPointFilter(const PlanModel& model) {
  auto impl = std::make_shared<Impl>();
  for (const StructuralLine& record : model.structural_lines) {
    for (const Point* g : record.generated) {
      // Null entries are skipped; by_name groups the generated points by name for the duplicate
      // test.
      if (!g) continue;
      impl->generated.insert(g);
      impl->by_name[g->name].push_back(g);
    }
  }
  impl_ = std::move(impl);
}

bool GeneratedPointFilter::excluded(const Point* p) const {
  // A point counts as generated when it is one of them, or when it shares a name and both east and
  // north with one; height is not compared.
  if (impl_->generated.isEmpty()) return false;
  if (impl_->generated.contains(p)) return true;
  const auto same_name = impl_->by_name.constFind(p->name);
  if (same_name == impl_->by_name.constEnd()) return false;
  return std::any_of(same_name->begin(), same_name->end(),
                     [&](const Point* g) { return g->east == p->east && g->north == p->north; });
}

void write_plan_dxf(const PlanModel& model, QIODevice& out, DxfVersion version, const PlanDxfOptions& options) {
  // Writes straight to out with no commit, so the caller decides what happens to a partial
  // drawing.
  DxfWriter dxf(out, version);
  PlanDxf(model, dxf, options).write();
}

void export_plan_dxf(const PlanModel& model, const QString& path, DxfVersion version, const PlanDxfOptions& options) {
  QSaveFile file(path);
  // errno is cleared first so a value left by earlier calls is not read as the cause. At open,
  // EACCES, EPERM, EROFS or Qt's permissions error mean NoWritePermissionError, and anything else
  // IoError; at commit only the errno values count.
  errno = 0;
  if (!file.open(QIODevice::WriteOnly)) {
    const int error_number = errno;
    const QString why = QStringLiteral("%1: %2").arg(path, file.errorString());
    if (error_number == EACCES || error_number == EPERM || error_number == EROFS ||
        file.error() == QFileDevice::PermissionsError)
      throw NoWritePermissionError(why);
    throw IoError(why);
  }
  // If writing throws, the QSaveFile is destroyed uncommitted and the file at path stays as it
  // was.
  write_plan_dxf(model, file, version, options);
  errno = 0;
  if (!file.commit()) {
    const int error_number = errno;
    const QString why = QStringLiteral("%1: %2").arg(path, file.errorString());
    if (error_number == EACCES || error_number == EPERM || error_number == EROFS) throw NoWritePermissionError(why);
    throw IoError(why);
  }
}

}  // namespace karvel
