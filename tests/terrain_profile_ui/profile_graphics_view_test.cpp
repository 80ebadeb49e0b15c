// The preview windows' graphics view: zoom steps and the wheel, the middle
// button pan through the scroll bars, the zoom window with its size limit,
// Esc, and the fits, in the profile's look and in the print preview's.
#include "gui/profile_graphics_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <memory>

using namespace karvel;

namespace {

// Each test gets a fresh fixture with an empty scene; the helpers below build synthetic Qt events
// and send them straight to the view, so no real input device is involved.
class ViewTest : public ::testing::Test {
 protected:
  // Any earlier view is replaced, so one test can compare the default look with the print preview
  // look. Processing events after show() lets the viewport reach its final size before a test
  // reads it or fits to it.
  void make(ProfileGraphicsView::Options options = {}) {
    view = std::make_unique<ProfileGraphicsView>(&scene, nullptr, options);
    view->resize(400, 300);
    view->show();
    QApplication::processEvents();
  }
  void mouse(QEvent::Type type, Qt::MouseButton button, const QPoint& at) {
    // Press and move carry the one button as held, and release carries none. A move event's own
    // button stays NoButton, as Qt expects for moves.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &e);
  }
  void drag(Qt::MouseButton button, const QPoint& from, const QPoint& to) {
    mouse(QEvent::MouseButtonPress, button, from);
    mouse(QEvent::MouseMove, button, to);
    mouse(QEvent::MouseButtonRelease, button, to);
  }
  void wheel(int delta_y) {
    const QPoint at(200, 150);
    // The wheel turns at the viewport centre with only a vertical angle delta and an empty pixel
    // delta, so the sign of delta_y alone picks the direction.
    QWheelEvent e(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, delta_y), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &e);
  }
  void escape() {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Esc goes to the view itself, not to its viewport.
    QApplication::sendEvent(view.get(), &e);
  }
  // Only the horizontal scale is read as the zoom.
  double zoom() const { return view->transform().m11(); }
  // The scene rectangle the viewport shows.
  QRectF shown() const { return view->mapToScene(view->viewport()->rect()).boundingRect(); }

  QGraphicsScene scene;
  std::unique_ptr<ProfileGraphicsView> view;
};

}  // namespace

TEST_F(ViewTest, ZoomStepsAndTheWheel) {
  scene.addRect(0, 0, 100, 50);
  make();
  const struct {
    std::function<void()> act;
    double factor;
  } steps[] = {
      {[&] { view->zoom_in(); }, 1.25},      {[&] { view->zoom_out(); }, 0.8},
      {[&] { wheel(120); }, 1.25},           {[&] { wheel(0); }, 0.8},  // no vertical delta zooms out
      {[&] { wheel(-120); }, 0.8},           {[&] { view->apply_zoom(NAN); }, 1.0},
      {[&] { view->apply_zoom(0.0); }, 1.0}, {[&] { view->apply_zoom(-2.0); }, 1.0},
  };
  for (const auto& s : steps) {
    const double before = zoom();
    s.act();
    EXPECT_NEAR(zoom(), before * s.factor, 1e-12);
  }
}

TEST_F(ViewTest, TheMiddleButtonPansThroughTheScrollBarsAndEscEndsIt) {
  // The scene is much larger than the 400x300 viewport, so both scroll bars have room to move.
  scene.addRect(0, 0, 3000, 2000);
  make();
  QScrollBar* h = view->horizontalScrollBar();
  QScrollBar* v = view->verticalScrollBar();
  h->setValue(1000);
  v->setValue(800);
  mouse(QEvent::MouseButtonPress, Qt::MiddleButton, QPoint(200, 150));
  EXPECT_TRUE(view->panning());
  mouse(QEvent::MouseMove, Qt::MiddleButton, QPoint(230, 140));
  // Dragging from (200,150) to (230,140) moves the content by +30 and -10, and the bars move the
  // other way: 1000-30 = 970 and 800+10 = 810.
  EXPECT_EQ(h->value(), 970);
  EXPECT_EQ(v->value(), 810);
  mouse(QEvent::MouseButtonRelease, Qt::MiddleButton, QPoint(230, 140));
  EXPECT_FALSE(view->panning());

  // Esc pressed while the middle button is still down ends the pan, so the later move leaves the
  // bars where they are.
  mouse(QEvent::MouseButtonPress, Qt::MiddleButton, QPoint(200, 150));
  escape();
  EXPECT_FALSE(view->panning());
  mouse(QEvent::MouseMove, Qt::MiddleButton, QPoint(100, 100));  // no longer pans
  EXPECT_EQ(h->value(), 970);
}

// The drag size limit is 3 px in the default look and 5 px in the print preview. A drag exactly as
// wide or as tall as the limit, or one of zero size, ends the zoom window without zooming. Only a
// drag larger than the limit on both axes zooms.
TEST_F(ViewTest, AZoomWindowFitsTheDraggedRectangleOnlyBeyondTheLimit) {
  scene.addRect(0, 0, 3000, 2000);
  const struct {
    ProfileGraphicsView::Options options;
    int limit;
  } looks[] = {{{}, 3}, {ProfileGraphicsView::Options::print_preview(), 5}};
  for (const auto& look : looks) {
    make(look.options);
    const double before = zoom();
    for (const QPoint size : {QPoint(look.limit, 80), QPoint(80, look.limit), QPoint(0, 0)}) {
      view->start_zoom_window();
      drag(Qt::LeftButton, QPoint(100, 100), QPoint(100, 100) + size);
      EXPECT_FALSE(view->zoom_window_pending());
      EXPECT_DOUBLE_EQ(zoom(), before) << look.limit;
    }
    view->start_zoom_window();
    // Esc during the drag cancels the window, so the release that follows changes nothing.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100));
    EXPECT_TRUE(view->zoom_window_dragging());
    escape();
    EXPECT_FALSE(view->zoom_window_pending());
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(300, 200));
    EXPECT_DOUBLE_EQ(zoom(), before);

    // The target is mapped before the zoom because mapToScene depends on the current transform.
    // The drag is limit+1 px wide, the smallest width that zooms, and 60 px tall.
    const QRectF wanted = QRectF(view->mapToScene(QPoint(100, 100)), view->mapToScene(QPoint(101 + look.limit, 160)));
    view->start_zoom_window();
    drag(Qt::LeftButton, QPoint(100, 100), QPoint(101 + look.limit, 160));
    EXPECT_FALSE(view->zoom_window_pending());
    EXPECT_GT(zoom(), before * 2);
    const QRectF now = shown();
    EXPECT_TRUE(now.contains(wanted)) << look.limit;
    // The new view must contain the target and be centred on it to within two screen pixels.
    EXPECT_NEAR(now.center().x(), wanted.center().x(), 2.0 / zoom());
    EXPECT_NEAR(now.center().y(), wanted.center().y(), 2.0 / zoom());
  }
}

TEST_F(ViewTest, FitAllFillsNinetyFivePercentOrWidensByFivePercentInThePrintLook) {
  // The scene rect is far larger than the one item, and the fit follows the item's bounds, not the
  // scene rect.
  scene.setSceneRect(-100, -100, 1000, 1000);
  scene.addRect(0, 0, 200, 100, QPen(Qt::NoPen));  // no pen: the box is the rectangle
  make();
  view->zoom_in();
  const QSize port = view->viewport()->size();  // as the fit finds it
  view->fit_all();
  // The 95% fill uses the tighter axis. For the 200x100 box that is min(w/200, h/100).
  const double s = 0.95 * std::min(port.width() / 200.0, port.height() / 100.0);
  EXPECT_NEAR(zoom(), s, 1e-9);
  EXPECT_NEAR(shown().center().x(), 100.0, 1.0 / s);
  EXPECT_NEAR(shown().center().y(), 50.0, 1.0 / s);

  // In the print look the box grows by 5% of its size on each side: 200*0.05 = 10 and 100*0.05 = 5
  // per side, doubled for both sides, so 220 x 120. The ratio test allows 3%.
  make(ProfileGraphicsView::Options::print_preview());
  view->fit_all();
  const QSize port2 = view->viewport()->size();
  // Widened by 10 on every side: 220 x 120, the aspect ratio kept.
  EXPECT_NEAR(zoom() / std::min(port2.width() / 220.0, port2.height() / 120.0), 1.0, 0.03);
}

TEST_F(ViewTest, WithoutItemsFitAllShowsTheSceneRectOrTheDefaultSquare) {
  scene.setSceneRect(0, 0, 1000, 500);
  make();
  const QSize port = view->viewport()->size();
  view->fit_all();
  // With no items the default look fits the 1000x500 scene rect, again at 95%.
  EXPECT_NEAR(zoom(), 0.95 * std::min(port.width() / 1000.0, port.height() / 500.0), 1e-9);

  make(ProfileGraphicsView::Options::print_preview());
  view->fit_all();
  const QSize port2 = view->viewport()->size();
  // In the print look the expected extent is 110 x 110, whatever the scene rect is.
  EXPECT_NEAR(zoom() / std::min(port2.width() / 110.0, port2.height() / 110.0), 1.0, 0.03);
}
