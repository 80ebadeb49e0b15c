// The element picture drawn in bands at once: whatever the band count, the
// pixels are those of the picture drawn whole on one thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cad_tools/annotations.h"
#include "cad_tools/draw_elements.h"
#include "cad_tools/ui/element_marks.h"
#include "cad_tools/ui/element_render.h"
#include "geometry/arc_geometry.h"

using namespace karvel;

namespace {

// 5 px per metre over an 800 x 600 widget: world (0, 0) at screen (50, 550).
SceneState band_state() {
  SceneState s;
  s.valid = true;
  s.scale = 5.0;
  s.width = 800;
  s.height = 600;
  return s;
}

// Every kind the picture draws, thick enough that many cross the band edges
// of any count: turned texts (short ones as images, long ones as glyphs),
// leaders, stairs with their rungs, rectangles, polylines, circles, arcs,
// stationing, and floor, slope and water-edge marks, a few picked in red.
struct BandScene {
  DrawElementList list;
  ElementScene scene;
  DrawElementSet picked;

  BandScene() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> x(-15.0, 160.0), y(-15.0, 115.0), turn(-180.0, 180.0), step(-12.0, 12.0);
    auto pos = [&] { return Vec2{x(rng), y(rng)}; };
    auto near = [&](Vec2 v) { return Vec2{v.x + step(rng), v.y + step(rng)}; };
    for (int i = 0; i < 60; ++i) {
      list.push_back(make_text_element(pos(), QStringLiteral("Текст %1").arg(i), i % 4 == 0 ? 0.0 : turn(rng)));
      list.push_back(make_text_element(pos(), QStringLiteral("Подпись на плане №%1 ").repeated(3).arg(i), turn(rng)));
      const Vec2 p = pos();
      list.push_back(coord_leader_element(p, Vec2{p.x + 3.0, p.y + 2.0}));
      const Vec2 a = pos();
      if (const auto r = rectangle_corners(a, near(a), 4.0, i % 2 == 0))
        list.push_back(i % 2 == 0 ? make_stairs_element(*r, 0.6) : make_rectangle_element(*r));
      std::vector<Vec2> chain{pos()};
      for (int j = 1; j < 6; ++j) chain.push_back(near(chain.back()));
      list.push_back(make_polyline_element(chain));
      list.push_back(make_line_element(a, near(a)));
      list.push_back(make_circle_element(pos(), 1.0 + i % 5));
      const Vec2 s = pos();
      const Vec2 b{s.x + 5, s.y + 4}, c{s.x + 10, s.y};
      list.push_back(make_arc_element(s, b, c, *compute_arc_geometry(s, b, c)));
      list.push_back(floor_height_element(pos(), QStringLiteral("+12.35"), turn(rng), 1.0));
      list.push_back(slope_height_element(pos(), QStringLiteral("2.4"), turn(rng), 1.0));
      list.push_back(water_edge_element(pos(), QStringLiteral("101.25"), QStringLiteral("12.05.2024")));
    }
    std::vector<Vec2> line{{-10.0, 5.0}};
    for (int j = 1; j < 12; ++j) line.push_back({line.back().x + 15.0, line.back().y + (j % 2 ? 9.0 : -3.0)});
    for (DrawElement& e : stationing_elements(line, line.front(), 1.0)) list.push_back(std::move(e));
    for (std::size_t i = 0; i < list.size(); i += 37) picked.insert(&list[i]);
    scene = build_element_scene(list);
  }
};

const BandScene& band_scene() {
  static const BandScene s;
  return s;
}

QImage picture(int bands, double ratio, bool antialiased) {
  const SceneState state = band_state();
  QImage image(QSize(state.width, state.height) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  std::vector<TextImages> images(static_cast<std::size_t>(bands));
  const FontRatios face{0.78, 0.22};
  ElementPicture p;
  p.scene = &band_scene().scene;
  p.survey_scale = 1000.0;
  p.selected = &band_scene().picked;
  p.fill = QColor(250, 250, 240);
  p.water_layout = [face](const Json& data) { return water_edge_layout_from_data(data, 1000.0, face); };
  p.text_images = &images;
  draw_element_picture(image, antialiased, state, p, bands);
  return image;
}

// The first pixel where two pictures differ, as "x,y", or empty.
std::string first_difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "size";
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (ra[x] != rb[x]) return std::to_string(x) + "," + std::to_string(y);
  }
  return {};
}

}  // namespace

TEST(ElementBands, SplitPictureIsPixelIdenticalToOneThread) {
  struct Case {
    double ratio;
    bool antialiased;
  };
  for (const Case c : {Case{1.0, true}, Case{2.0, true}, Case{1.5, true}, Case{1.0, false}}) {
    const QImage whole = picture(1, c.ratio, c.antialiased);
    std::size_t inked = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) inked += qAlpha(whole.pixel(x, y)) != 0;
    ASSERT_GT(inked, std::size_t(whole.width()) * std::size_t(whole.height()) / 20) << "a busy scene";
    for (int bands : {2, 3, 7}) {
      SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << ", antialiased " << c.antialiased << ", " << bands
                                        << " bands");
      const QImage split = picture(bands, c.ratio, c.antialiased);
      EXPECT_EQ(first_difference(split, whole), "");
    }
  }
}

// Each band draws on its own thread over the whole image, and the picture
// takes each band's rows from that band's drawing alone.
TEST(ElementBands, EachBandsRowsComeFromItsOwnDrawing) {
  for (int bands : {2, 3, 7}) {
    SCOPED_TRACE(bands);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::mutex mutex;
    std::vector<QRect> drawn(static_cast<std::size_t>(bands));
    std::set<std::thread::id> threads;
    draw_in_bands(image, true, bands, [&](QPainter& p, const QRect& band, int index) {
      p.fillRect(QRect(0, 0, 300, 200), QColor(index * 30, 0, 0));  // the whole image, as a picture may
      const std::lock_guard<std::mutex> lock(mutex);
      drawn[static_cast<std::size_t>(index)] = band;
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(threads.size(), std::size_t(bands));
    int row = 0;
    for (int index = 0; index < bands; ++index) {
      const QRect& band = drawn[static_cast<std::size_t>(index)];
      EXPECT_EQ(band, QRect(0, row, 300, band.height()));
      for (int y = band.top(); y <= band.bottom(); ++y)
        ASSERT_EQ(image.pixel(150, y), qRgb(index * 30, 0, 0)) << "row " << y;
      row += band.height();
    }
    EXPECT_EQ(row, 200);
  }
}
