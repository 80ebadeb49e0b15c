#pragma once
// A paint device that records what is drawn on it: each primitive with the
// pen colour and width, the brush and the font pixel size of the moment.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTextItem>
#include <QTransform>
#include <cmath>
#include <vector>

namespace karvel::testing {

struct Drawn {
  enum Kind { line, polyline, polygon, ellipse, path, text_item, image } kind;
  QColor pen;
  double pen_width = 0.0;
  QColor brush;  // invalid for no brush
  int font_px = 0;
  QString text;
  int points = 0;  // vertices of a polyline or polygon
  QPointF at;      // centre of an ellipse, start of a line, in device pixels
  QPointF to;      // end of a line
  Qt::PenStyle style = Qt::SolidLine;
  double turn = 0.0;  // degrees the painter was turned by, clockwise on screen
  QPen stroke;        // the whole pen of the moment: caps, joins, dashes
};

class RecordingEngine : public QPaintEngine {
 public:
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& s) override {
    if (s.state() & DirtyPen) pen_ = s.pen();
    if (s.state() & DirtyBrush) brush_ = s.brush();
    if (s.state() & DirtyFont) font_ = s.font();
    if (s.state() & DirtyTransform) transform_ = s.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { add(Drawn::image); }
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { add(Drawn::image); }
  void drawLines(const QLineF* lines, int count) override {
    for (int i = 0; i < count; ++i) {
      add(Drawn::line, 2);
      log.back().at = transform_.map(lines[i].p1());
      log.back().to = transform_.map(lines[i].p2());
    }
  }
  void drawPolygon(const QPointF*, int count, PolygonDrawMode mode) override {
    add(mode == PolylineMode ? Drawn::polyline : Drawn::polygon, count);
  }
  void drawEllipse(const QRectF& r) override {
    add(Drawn::ellipse);
    log.back().at = transform_.map(r.center());
  }
  void drawPath(const QPainterPath&) override { add(Drawn::path); }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    add(Drawn::text_item);
    log.back().text = item.text();
    log.back().at = transform_.map(p);
    log.back().turn = std::atan2(transform_.m12(), transform_.m11()) * 180.0 / M_PI;
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<Drawn> log;

 private:
  void add(Drawn::Kind kind, int points = 0) {
    Drawn d{kind, pen_.color(), pen_.widthF(), {}, font_.pixelSize(), {}, points, {}, {}, pen_.style(), 0.0, pen_};
    if (pen_.style() == Qt::NoPen) d.pen = QColor();
    if (brush_.style() != Qt::NoBrush) d.brush = brush_.color();
    log.push_back(d);
  }
  QPen pen_;
  QBrush brush_;
  QFont font_;
  QTransform transform_;
};

class RecordingDevice : public QPaintDevice {
 public:
  explicit RecordingDevice(int w = 800, int h = 600) : w_(w), h_(h) {}
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable RecordingEngine engine;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return w_;
      case PdmHeight:
        return h_;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  int w_, h_;
};

}  // namespace karvel::testing
