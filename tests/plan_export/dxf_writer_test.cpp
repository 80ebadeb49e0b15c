// The DXF writer: lineweights, versions, the structure a strict reader
// checks, numbers that read back to the last bit, text in each version's
// encoding, the open hatch in its bounded buffer, and failures that leave
// no half entity behind.
#include "plan_export/dxf_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <random>

#include "core/errors.h"
#include "dxf_walk.h"
#include "plan_dxf_support.h"
#include "project_io/dxf_reader.h"

using namespace karvel;
using karvel::testing::dxf_pairs;
using karvel::testing::expect_sound_structure;
using karvel::testing::sha256_hex;

namespace {

constexpr DxfVersion kVersions[] = {DxfVersion::r2000, DxfVersion::r2004, DxfVersion::r2007, DxfVersion::r2010};

// A drawing written into memory.
struct Drawing {
  QByteArray bytes;
  QBuffer device{&bytes};
  std::unique_ptr<DxfWriter> dxf;
  explicit Drawing(DxfVersion version, std::size_t buffer = std::size_t{8} << 20) {
    device.open(QIODevice::WriteOnly);
    dxf = std::make_unique<DxfWriter>(device, version, buffer);
    dxf->add_layer("L", 3, dxf_lineweight(0.25));
  }
  std::string_view text() const { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }
};

std::vector<std::string> values_of(std::string_view text, int code) {
  std::vector<std::string> out;
  for (const auto& p : dxf_pairs(text))
    if (p.code == code) out.push_back(p.value);
  return out;
}

TEST(DxfLineweight, MovesToTheNearestStandardValueTiesDownward) {
  const struct {
    double mm;
    int dxf;
  } cases[] = {{0.10, 9},  {0.0, 0},  {0.13, 13}, {0.25, 25}, {0.30, 30}, {0.40, 40}, {0.11, 9},
               {0.12, 13}, {0.07, 5}, {2.5, 211}, {-1.0, 0},  {NAN, 0},   {0.55, 53}, {1.0, 100}};
  for (const auto& c : cases) EXPECT_EQ(dxf_lineweight(c.mm), c.dxf) << c.mm;
}

TEST(DxfVersionNames, NamesAndHeaderVersions) {
  const struct {
    const char* name;
    const char* acadver;
  } cases[] = {{"R2000", "AC1015"}, {"R2004", "AC1018"}, {"R2007", "AC1021"}, {"R2010", "AC1024"}};
  for (const auto& c : cases) {
    const auto v = dxf_version_named(QString::fromLatin1(c.name));
    ASSERT_TRUE(v) << c.name;
    EXPECT_STREQ(dxf_acadver(*v), c.acadver);
    Drawing d(*v);
    d.dxf->begin_entities();
    d.dxf->finish();
    EXPECT_EQ(values_of(d.text(), 1).front(), c.acadver);
  }
  EXPECT_FALSE(dxf_version_named(QStringLiteral("R12")));
  EXPECT_FALSE(dxf_version_named(QString()));
}

// Every entity kind, an open hatch across other entities and enough bytes
// that the header has left the buffer before the seed is filled in.
TEST(DxfWriterStructure, HandlesOwnersSeedAndTrueColourInEachVersion) {
  for (DxfVersion version : kVersions) {
    SCOPED_TRACE(dxf_acadver(version));
    Drawing d(version, 64 << 10);
    d.dxf->add_linetype("DASHED", "Dashed __ __", {12.0, -6.0});
    d.dxf->add_text_style("KARVEL_TEXT", "tahoma.ttf", 10.0);
    d.dxf->begin_entities();
    DxfLook look{"L", 33, DxfRgb{120, 72, 0}, 30, "DASHED", 2.0};
    d.dxf->open_hatch(look);
    for (int i = 0; i < 2000; ++i) {
      const double x = i;
      d.dxf->point(look, {x, 1, 2});
      d.dxf->line(look, {x, 0, 0}, {x + 1, 1, 0});
      d.dxf->hatch_path(Polyline{{x, 0}, {x + 1, 0}, {x + 1, 1}});
    }
    d.dxf->lwpolyline(look, Polyline{{0, 0}, {1, 1}, {2, 0}}, 5.0, true, true);
    d.dxf->circle(look, {1, 2, 3}, 4);
    d.dxf->solid(look, {0, 0}, {1, 0}, {0, 1}, {1, 1});
    d.dxf->face3d(look, {0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {1, 1, 3});
    d.dxf->solid_hatch(look, {Polyline{{0, 0}, {2, 0}, {2, 2}}, Polyline{{0.5, 0.5}, {1, 0.5}, {1, 1}}});
    DxfText t;
    t.at = {1, 2, 0};
    t.text = QStringLiteral("12.5");
    t.style = "KARVEL_TEXT";
    t.halign = DxfHAlign::center;
    t.valign = DxfVAlign::middle;
    d.dxf->text(look, t);
    d.dxf->finish();
    EXPECT_GT(d.dxf->bytes_written(), std::uint64_t{64} << 10);
    expect_sound_structure(d.text(), version != DxfVersion::r2000);
  }
}

// The plan export streams into a QSaveFile: the seed is filled in there
// after the header has long left the buffer.
TEST(DxfWriterStructure, SeedFilledInThroughASaveFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.dxf"));
  {
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    DxfWriter dxf(file, DxfVersion::r2000, 64 << 10);
    dxf.begin_entities();
    for (int i = 0; i < 20000; ++i) dxf.point({"0"}, {i * 0.5, 1, 2});
    dxf.finish();
    ASSERT_TRUE(file.commit());
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_GT(bytes.size(), 256 << 10);
  expect_sound_structure(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
}

// Every entity kind, the open hatch included, as ezdxf's audit sees it:
// nothing to report and nothing to fix.
TEST(DxfWriterStructure, EveryEntityKindPassesTheAudit) {
  QTemporaryDir dir;
  for (DxfVersion version : kVersions) {
    const QString path = dir.filePath(QStringLiteral("kinds.dxf"));
    {
      QSaveFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      DxfWriter dxf(file, version);
      dxf.add_layer("L", 3, dxf_lineweight(0.25));
      dxf.add_linetype("DASHED", "Dashed __ __", {12.0, -6.0});
      dxf.add_text_style("KARVEL_TEXT", "tahoma.ttf", 10.0);
      dxf.begin_entities();
      const DxfLook look{"L", 33, DxfRgb{120, 72, 0}, 30, "DASHED", 2.0};
      dxf.open_hatch(look, 1);
      dxf.hatch_path(Polyline{{0, 0}, {4, 0}, {4, 4}});
      dxf.point(look, {1, 2, 3});
      dxf.hatch_path(Polyline{{1, 1}, {2, 1}, {2, 2}});
      dxf.close_hatch();
      dxf.line(look, {0, 0, 0}, {1, 1, 1});
      dxf.lwpolyline(look, Polyline{{0, 0}, {1, 1}, {2, 0}}, 5.0, true, true);
      dxf.circle(look, {1, 2, 3}, 4);
      dxf.solid(look, {0, 0}, {1, 0}, {0, 1}, {1, 1});
      dxf.face3d(look, {0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {1, 1, 3});
      dxf.solid_hatch(look, {Polyline{{0, 0}, {2, 0}, {2, 2}}});
      DxfText t;
      t.text = QStringLiteral("Отметка 点");
      t.style = "KARVEL_TEXT";
      t.halign = DxfHAlign::right;
      dxf.text(look, t);
      t.style = {};
      t.halign = DxfHAlign::left;
      t.valign = DxfVAlign::top;
      dxf.text({"0"}, t);
      dxf.finish();
      ASSERT_TRUE(file.commit());
    }
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(KARVEL_SOURCE_DIR "/tests/plan_export/check_plan_dxf.py"), path,
                 QString::fromLatin1(dxf_acadver(version))});
    ASSERT_TRUE(check.waitForFinished(120000));
    const QString output = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    if (check.exitCode() == 77) GTEST_SKIP() << output.toStdString();
    EXPECT_EQ(check.exitCode(), 0) << dxf_acadver(version) << "\n" << output.toStdString();
  }
}

// The bytes of a drawing with every entity kind and look, texts in every
// encoding case and numbers of every form, through a small buffer that
// flushes in the middle of entities, as they were when the writer was made
// faster: a faster writer writes the same file. When a change of the format
// is meant, the new digests go here with the change.
TEST(DxfWriterGolden, SameBytesInEachVersion) {
  const struct {
    DxfVersion version;
    const char* sha256;
  } cases[] = {
      {DxfVersion::r2000, "6e901a8a096822f6c99a1ddf5815d587daf0914e5c686714d0a8208aab899080"},
      {DxfVersion::r2004, "cd448b32430b61df4a57e9d85987373ad56765010060bf47b49d1c4e5fadd399"},
      {DxfVersion::r2007, "3da0120ccd6af913753186c708a78f547de8939f6ca4fbb369b9d80ea650decf"},
      {DxfVersion::r2010, "8bf804f708a9b9e216af14ab7b59a7fec6b25b494f60a40a2d4f8600cd5982df"},
  };
  const QString texts[] = {QStringLiteral("Пк1 угол"),
                           QStringLiteral("水準點"),
                           QStringLiteral("a\U0001F600b"),
                           QStringLiteral("tab\there\r\n"),
                           QString(QChar(0xD800)) + QStringLiteral("x"),
                           QStringLiteral("\u00A0€№ё"),
                           QString()};
  const double numbers[] = {0.0, -0.0, 1.0, -2.5, 5400123.4567, 300000.01, 1e-300, 1e20, -1e-7, 123456789012.5};
  for (const auto& c : cases) {
    Drawing d(c.version, 64 << 10);
    d.dxf->add_linetype("DASHED", "Dashed __ __", {12.0, -6.0});
    d.dxf->add_text_style("KARVEL_TEXT", "tahoma.ttf", 10.0);
    d.dxf->add_layer("M", 33, dxf_lineweight(0.30), "DASHED");
    d.dxf->begin_entities();
    const DxfLook looks[] = {{},
                             {"L"},
                             {"M", 33, DxfRgb{120, 72, 0}, 30, "DASHED", 2.0},
                             {"L", 9, DxfRgb{255, 255, 255}},
                             {"M", kAciByLayer, std::nullopt, 13, {}, 0.5}};
    d.dxf->open_hatch(looks[2], 1, 3000);
    for (int i = 0; i < 600; ++i) {
      const DxfLook& look = looks[i % 5];
      const double a = numbers[i % 10] + i, b = numbers[(i + 3) % 10], z = numbers[(i + 7) % 10];
      d.dxf->point(look, {a, b, z});
      d.dxf->line(look, {a, b, z}, {b, z, a});
      d.dxf->lwpolyline(look, Polyline{{a, b}, {b, a}, {z, z}}, z, i % 2 == 0, i % 3 == 0);
      d.dxf->circle(look, {a, b, z}, std::abs(b) + 1.0);
      d.dxf->solid(look, {a, b}, {b, a}, {z, a}, {a, z}, z);
      d.dxf->face3d(look, {a, b, z}, {b, z, a}, {z, a, b}, {z, a, b});
      d.dxf->hatch_path(Polyline{{a, b}, {a + 1, b}, {a + 1, b + 1}});
      if (i % 7 == 0)
        d.dxf->solid_hatch(look, {Polyline{{a, 0}, {a + 2, 0}, {a + 2, 2}}, Polyline{{a, b}, {a, z}, {z, b}}}, i % 2);
      DxfText t;
      t.at = {a, b, z};
      t.text = texts[i % 7];
      if (i % 11 == 0) t.ascii = "12.50";
      t.height = 1.6 + i % 4;
      t.rotation = i % 3 == 0 ? 0.0 : b;
      t.oblique = i % 2 == 0 ? 0.0 : 10.0;
      t.style = i % 4 == 0 ? std::string_view() : std::string_view("KARVEL_TEXT");
      t.halign = static_cast<DxfHAlign>(i % 3);
      t.valign = static_cast<DxfVAlign>(i / 3 % 4);
      d.dxf->text(look, t);
    }
    d.dxf->finish();
    EXPECT_EQ(sha256_hex(d.text()), c.sha256) << dxf_acadver(c.version);
  }
}

// Random numbers of every size, and numbers written again and again among
// others that differ from them in a few bits only (quarters, whose lowest
// bits are all zero), read back to the last bit.
TEST(DxfWriterNumbers, ReadBackToTheLastBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1e7, 1e7);
  std::vector<DxfVec3> written;
  Drawing d(DxfVersion::r2010);
  d.dxf->begin_entities();
  for (int i = 0; i < 500; ++i) {
    const DxfVec3 p{coordinate(random), coordinate(random) * 1e-9, std::ldexp(coordinate(random), -40)};
    written.push_back(p);
    d.dxf->point({"L"}, p);
  }
  for (int i = 0; i < 30000; ++i) {
    const double quarter = static_cast<double>(random() % 40000) * 0.25;
    const DxfVec3 p{5400000.0 + quarter, -0.25 - quarter, std::ldexp(1.0, static_cast<int>(random() % 2000) - 1000)};
    written.push_back(p);
    d.dxf->point({"L"}, p);
  }
  d.dxf->finish();
  const DxfDrawing drawing = parse_dxf(d.text());
  ASSERT_EQ(drawing.version, "AC1024");
  const auto entities = drawing.model_space();
  ASSERT_EQ(entities.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto p = entities[i]->point(10);
    ASSERT_TRUE(p && p->z);
    EXPECT_EQ(std::memcmp(&p->x, &written[i].x, sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(&p->y, &written[i].y, sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(&*p->z, &written[i].z, sizeof(double)), 0) << i;
  }
}

TEST(DxfWriterText, EncodingOfEachVersion) {
  const QString text = QStringLiteral("Пк1 点\u00A0\U0001F600\nx");
  const struct {
    DxfVersion version;
    std::string bytes;
  } cases[] = {
      // Windows-1251 for what it holds, \U+ for the rest (both halves beyond the basic plane).
      {DxfVersion::r2000,
       "\xCF\xEA"
       "1 \\U+70B9\xA0\\U+D83D\\U+DE00 x"},
      {DxfVersion::r2004,
       "\xCF\xEA"
       "1 \\U+70B9\xA0\\U+D83D\\U+DE00 x"},
      {DxfVersion::r2007, "Пк1 点\u00A0\U0001F600 x"},
      {DxfVersion::r2010, "Пк1 点\u00A0\U0001F600 x"},
  };
  for (const auto& c : cases) {
    Drawing d(c.version);
    d.dxf->begin_entities();
    DxfText t;
    t.text = text;
    d.dxf->text({"L"}, t);
    d.dxf->finish();
    const DxfDrawing drawing = parse_dxf(d.text());
    ASSERT_EQ(drawing.model_space().size(), 1u);
    std::string written;
    for (const DxfTag& tag : drawing.model_space()[0]->tags)
      if (tag.code == 1) written = std::string(tag.value);
    EXPECT_EQ(written, c.bytes) << dxf_acadver(c.version);
  }
}

// Paths beyond the bound close the hatch so far and go on in a new one; an
// entity written while the hatch is open lies before it.
TEST(DxfWriterHatch, OpenHatchStaysWithinItsBound) {
  Drawing d(DxfVersion::r2010);
  d.dxf->begin_entities();
  d.dxf->open_hatch({"L", 1}, 0, 1000);
  const Polyline square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 30; ++i) {
    d.dxf->hatch_path(square);
    if (i == 0) d.dxf->circle({"L"}, {0, 0, 0}, 1);
  }
  d.dxf->close_hatch();
  d.dxf->finish();
  const DxfDrawing drawing = parse_dxf(d.text());
  const auto entities = drawing.model_space();
  ASSERT_GE(entities.size(), 3u);
  EXPECT_EQ(entities.front()->type, "CIRCLE");
  double paths = 0;
  for (std::size_t i = 1; i < entities.size(); ++i) {
    ASSERT_EQ(entities[i]->type, "HATCH");
    paths += entities[i]->number(91, 0);
  }
  EXPECT_EQ(paths, 30);
  EXPECT_GE(entities.size(), 4u);  // split
  for (const auto& count : values_of(d.text(), 93)) EXPECT_EQ(count, "4");
}

// A number that is not finite refuses the entity before any of its bytes;
// the drawing goes on whole.
TEST(DxfWriterFailures, NonFiniteEntityWritesNothing) {
  Drawing d(DxfVersion::r2004);
  d.dxf->begin_entities();
  d.dxf->point({"L"}, {1, 2, 3});
  EXPECT_THROW(d.dxf->point({"L"}, {NAN, 2, 3}), ValueError);
  EXPECT_THROW(d.dxf->lwpolyline({"L"}, Polyline{{0, 0}, {INFINITY, 1}}, 0), ValueError);
  DxfText t;
  t.height = NAN;
  EXPECT_THROW(d.dxf->text({"L"}, t), ValueError);
  d.dxf->line({"L"}, {0, 0, 0}, {1, 1, 1});
  d.dxf->finish();
  const DxfDrawing drawing = parse_dxf(d.text());
  ASSERT_EQ(drawing.model_space().size(), 2u);
  expect_sound_structure(d.text(), true);
}

// A device that takes no more bytes: the failure is an IoError, and every
// later call fails the same way.
TEST(DxfWriterFailures, DeviceFailureIsFinal) {
  class FullDevice : public QIODevice {
   protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override {
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
  } device;
  device.open(QIODevice::WriteOnly);
  DxfWriter dxf(device, DxfVersion::r2010, 64 << 10);
  dxf.begin_entities();
  bool failed = false;
  try {
    for (int i = 0; i < 100000; ++i) dxf.point({"0"}, {1, 2, 3});
  } catch (const IoError& e) {
    failed = true;
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("No space")), -1);
  }
  EXPECT_TRUE(failed);
  EXPECT_THROW(dxf.point({"0"}, {1, 2, 3}), IoError);
  EXPECT_THROW(dxf.finish(), IoError);
}

}  // namespace
