// A picture drawn in bands under memory that runs out: a band that fails,
// or a thread that cannot be had, never ends the program.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <new>
#include <stdexcept>

#include "cad_tools/ui/element_render.h"
#define KARVEL_REPLACE_GLOBAL_NEW  // for the whole of this test program
#include "failing_allocations.h"

using namespace karvel;

// Memory runs out at each allocation of the drawing in turn (on whichever
// thread it comes): the drawing either throws here and leaves the picture
// as it was, or (a band whose thread could not be had drew on this one)
// gives the picture that memory enough gives.
TEST(ElementBandsFailure, MemoryRunningOutAnywhereLeavesThePictureAsItWas) {
  const auto draw = [](QPainter& p, const QRect&, int index) {
    p.fillRect(QRect(0, 0, 120, 90), QColor(40 * index, 200, 0));  // the whole image, as a picture may
    p.setPen(Qt::black);
    p.drawLine(0, 0, 119, 89);
  };
  for (const int bands : {2, 3, 5}) {
    SCOPED_TRACE(bands);
    QImage was(120, 90, QImage::Format_ARGB32_Premultiplied);
    was.fill(QColor(10, 20, 30));
    QImage drawn = was.copy();
    long long total = 0;
    {
      const karvel::testing::FailingAllocations counting;
      draw_in_bands(drawn, true, bands, draw);
      total = counting.count();
    }
    ASSERT_NE(drawn, was);
    ASSERT_NE(drawn.pixel(60, 89), drawn.pixel(60, 0)) << "each band's rows from its own drawing";
    ASSERT_GT(total, bands);

    long long thrown = 0;
    for (long long k = 1; k <= total + 2; ++k) {
      SCOPED_TRACE(k);
      QImage image = was.copy();
      bool threw = false;
      {
        const karvel::testing::FailingAllocations failing(k);
        try {
          draw_in_bands(image, true, bands, draw);
        } catch (const std::bad_alloc&) {
          threw = true;
        } catch (const std::runtime_error&) {  // a band's copy of the picture not made
          threw = true;
        }
      }
      thrown += threw;
      ASSERT_EQ(image, threw ? was : drawn);
    }
    EXPECT_GT(thrown, 0);
  }
}
