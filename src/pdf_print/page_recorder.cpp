/*
 * Records each drawing call as a RecordedOp. push maps the given user-space points through the
 * current transform, copies the pen and transform, and appends the op. Each override then fills in
 * its own fields through the returned reference. The query helpers return pointers into ops, which
 * are valid only until ops grows again.
 */
#include "pdf_print/page_recorder.h"

namespace karvel {

RecordedOp& PageRecorder::push(RecordedOp::Kind kind, std::vector<QPointF> user_pts) {
  RecordedOp op;
  op.kind = kind;
  for (QPointF& p : user_pts) p = transform().map(p);
  op.pts = std::move(user_pts);
  op.pen = pen();
  op.ctm = transform();
  ops.push_back(std::move(op));
  // The reference stays valid only until the next push, since ops may reallocate.
  return ops.back();
}

void PageRecorder::line(double x1, double y1, double x2, double y2) {
  RecordedOp& op = push(RecordedOp::line, {{x1, y1}, {x2, y2}});
  op.stroke = true;
}

void PageRecorder::rect(double x, double y, double w, double h, bool stroke, bool fill) {
  RecordedOp& op = push(RecordedOp::rect, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
  op.stroke = stroke;
  op.fill = fill;
}

void PageRecorder::circle(double cx, double cy, double r, bool stroke, bool fill) {
  // The second point lies one radius along user x, so after mapping, the distance between the two
  // points gives the radius in page points even under a scaled transform.
  RecordedOp& op = push(RecordedOp::circle, {{cx, cy}, {cx + r, cy}});
  op.radius = r;
  op.stroke = stroke;
  op.fill = fill;
}

void PageRecorder::path(const QPainterPath& path, bool stroke, bool fill) {
  std::vector<QPointF> pts;
  for (int i = 0; i < path.elementCount(); ++i) pts.push_back(path.elementAt(i));
  RecordedOp& op = push(RecordedOp::path, std::move(pts));
  op.stroke = stroke;
  op.fill = fill;
}

void PageRecorder::text(double x, double y, const QString& text) {
  RecordedOp& op = push(RecordedOp::text_run, {{x, y}});
  op.text = text;
}

bool PageRecorder::has_font(const QString& family) const {
  if (unavailable_fonts.contains(family)) return false;
  return PageCanvas::has_font(family);
}

// A clip bypasses push because its path is already in page points; mapping it again would apply
// the transform twice, and its ctm stays the identity.
void PageRecorder::on_clip(const QPainterPath& page_path) {
  RecordedOp op;
  op.kind = RecordedOp::clip;
  for (int i = 0; i < page_path.elementCount(); ++i) op.pts.push_back(page_path.elementAt(i));
  op.pen = pen();
  ops.push_back(std::move(op));
}

std::vector<const RecordedOp*> PageRecorder::of_kind(RecordedOp::Kind kind) const {
  std::vector<const RecordedOp*> out;
  for (const RecordedOp& op : ops) {
    if (op.kind == kind) out.push_back(&op);
  }
  return out;
}

std::vector<const RecordedOp*> PageRecorder::texts(const QString& text) const {
  std::vector<const RecordedOp*> out;
  for (const RecordedOp& op : ops) {
    if (op.kind == RecordedOp::text_run && op.text == text) out.push_back(&op);
  }
  return out;
}

}  // namespace karvel
