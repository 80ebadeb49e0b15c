// The TIN as an OBJ file: its exact text for small TINs, an independent
// reading of a larger one, and a write that fails half way.
#include "plan_export/obj_writer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/plan_model.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::read_file;

namespace {

struct Corner {
  double east;
  double north;
  double height;
};

// Triangles by index into the corners; -1 stands for a missing point.
struct ObjCase {
  const char* name;
  std::vector<Corner> corners;
  std::vector<std::array<int, 3>> triangles;
  const char* expected;
};

// Every corner becomes a point record of its own, so equal numbers on two
// records are told apart only by the writer's comparison of the values.
void fill(PlanModel& model, const std::vector<Corner>& corners, const std::vector<std::array<int, 3>>& triangles) {
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Corner& c = corners[i];
    model.points.push_back(
        model.new_point(QStringLiteral("P%1").arg(static_cast<qulonglong>(i)), c.north, c.east, c.height));
  }
  for (const auto& t : triangles) {
    TinTriangle tri;
    for (std::size_t k = 0; k < 3; ++k) tri.v[k] = t[k] < 0 ? nullptr : model.points[static_cast<std::size_t>(t[k])];
    model.tin_triangles.push_back(tri);
  }
}

const ObjCase kCases[] = {
    {"empty TIN", {}, {}, "# OBJ exported by Karvel\n"},
    {"two triangles sharing an edge",
     {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}},
     {{0, 1, 2}, {1, 3, 2}},
     "# OBJ exported by Karvel\n"
     "v 0.0 0.0 1.0\nv 10.0 0.0 2.0\nv 0.0 10.0 3.0\nv 10.0 10.0 4.0\n"
     "f 1 2 3\nf 2 4 3\n"},
    {"the corner order and the order of first use",
     {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}},
     {{3, 1, 2}, {2, 0, 3}},
     "# OBJ exported by Karvel\n"
     "v 10.0 10.0 4.0\nv 10.0 0.0 2.0\nv 0.0 10.0 3.0\nv 0.0 0.0 1.0\n"
     "f 1 2 3\nf 3 4 1\n"},
    // Records 3 and 4 repeat records 0 and 2 by value; record 5 has -0.0
    // where record 1 has 0.0.
    {"equal numbers on different point records",
     {{0, 0, 1}, {10, 0, 0}, {0, 10, 3}, {0, 0, 1}, {0, 10, 3}, {10, -0.0, -0.0}},
     {{0, 1, 2}, {3, 5, 4}},
     "# OBJ exported by Karvel\n"
     "v 0.0 0.0 1.0\nv 10.0 0.0 0.0\nv 0.0 10.0 3.0\n"
     "f 1 2 3\nf 1 2 3\n"},
    {"numbers that differ in one value only",
     {{5, 5, 1}, {5, 5, 1.0000000000000002}, {5, 6, 1}, {6, 5, 1}},
     {{0, 2, 3}, {1, 2, 3}},
     "# OBJ exported by Karvel\n"
     "v 5.0 5.0 1.0\nv 5.0 6.0 1.0\nv 6.0 5.0 1.0\nv 5.0 5.0 1.0000000000000002\n"
     "f 1 2 3\nf 4 2 3\n"},
    {"number forms",
     {{100, 200, 50.25}, {1e-05, 1e16, -0.5}, {300000.125, 5400000.3, 123.45}},
     {{0, 1, 2}},
     "# OBJ exported by Karvel\n"
     "v 100.0 200.0 50.25\nv 1e-05 1e+16 -0.5\nv 300000.125 5400000.3 123.45\n"
     "f 1 2 3\n"},
    {"an entry without its three points is skipped",
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
     {{0, -1, 3}, {1, 3, 2}, {-1, -1, -1}, {0, 1, 2}},
     "# OBJ exported by Karvel\n"
     "v 1.0 0.0 0.0\nv 1.0 1.0 0.0\nv 0.0 1.0 0.0\nv 0.0 0.0 0.0\n"
     "f 1 2 3\nf 4 1 3\n"},
};

class ObjWriterTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("surface.obj"));
};

}  // namespace

TEST_F(ObjWriterTest, WritesEachDistinctCornerOnceAndEveryTriangleByNumber) {
  for (const ObjCase& c : kCases) {
    PlanModel model;
    fill(model, c.corners, c.triangles);
    export_obj(model, path);
    EXPECT_EQ(read_file(path).toStdString(), c.expected) << c.name;
  }
}

TEST_F(ObjWriterTest, ReplacesTheFileThatWasThere) {
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(4096, 'x'));
  old.close();
  PlanModel model;
  export_obj(model, path);
  EXPECT_EQ(read_file(path), QByteArray("# OBJ exported by Karvel\n"));
}

// A write that stops half way throws, and the file that was there keeps
// every byte; no half-written file is left beside it.
TEST_F(ObjWriterTest, AFailedWriteLeavesTheEarlierFileWhole) {
  PlanModel model;
  fill(model, {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 10, 4}}, {{0, 1, 2}, {1, 3, 2}});
  export_obj(model, path);
  const QByteArray before = read_file(path);
  model.points[0]->height = 7.5;
  qint64 asked = 0;
  const BlockWrite half_way = [&asked](QIODevice& file, const char* data, qint64 size) -> qint64 {
    asked += size;
    return file.write(data, size / 2);
  };
  EXPECT_THROW(export_obj(model, path, half_way), IoError);
  EXPECT_GT(asked, 0);
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("surface.obj")});
}

TEST_F(ObjWriterTest, AFileThatCannotBeMadeReachesTheCaller) {
  PlanModel model;
  EXPECT_THROW(export_obj(model, dir.filePath(QStringLiteral("no such folder/surface.obj"))), IoError);
}

// The file read back by Python's standard library alone: every face number
// lies among the vertex lines, no vertex line repeats another, and the faces
// give back the fixture's triangles corner by corner.
TEST_F(ObjWriterTest, AnIndependentReadingRebuildsTheTriangles) {
  PlanModel model;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
  std::vector<Corner> corners;
  for (int i = 0; i < 200; ++i)
    corners.push_back({300000.0 + coordinate(random), 5400000.0 + coordinate(random), coordinate(random) / 7.0});
  // A third of the records repeat an earlier one's numbers.
  for (int i = 0; i < 100; ++i) corners.push_back(corners[static_cast<std::size_t>(i) * 2]);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(corners.size()) - 1);
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < 500; ++i) triangles.push_back({pick(random), pick(random), pick(random)});
  fill(model, corners, triangles);
  export_obj(model, path);

  // The expected triangles as exact numbers, one corner a line.
  std::string expected;
  for (const auto& t : triangles)
    for (int k : t) {
      const Corner& c = corners[static_cast<std::size_t>(k)];
      expected += format_shortest(c.east) + " " + format_shortest(c.north) + " " + format_shortest(c.height) + "\n";
    }
  const QString expected_path = dir.filePath(QStringLiteral("expected.txt"));
  QFile out(expected_path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(expected.data(), static_cast<qint64>(expected.size()));
  out.close();

  const char* const script = R"PY(
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[0] == "# OBJ exported by Karvel", lines[0]
assert lines[-1] == ""
vertices, faces = [], []
for line in lines[1:-1]:
    kind, *values = line.split(" ")
    if kind == "v":
        assert not faces, "a vertex line after the faces"
        vertices.append(tuple(float(v) for v in values))
    elif kind == "f":
        faces.append(tuple(int(v) for v in values))
    else:
        raise SystemExit("unknown line " + line)
assert all(len(v) == 3 for v in vertices)
assert len(set(vertices)) == len(vertices), "a vertex line repeats another"
for f in faces:
    assert len(f) == 3 and all(1 <= n <= len(vertices) for n in f), f
want = [tuple(float(v) for v in line.split()) for line in open(sys.argv[2]).read().split("\n") if line]
got = [vertices[n - 1] for f in faces for n in f]
assert got == want, "the faces do not rebuild the triangles"
print(len(vertices), len(faces))
)PY";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(script), path, expected_path});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  // 200 distinct corners at most, all 500 triangles.
  const QStringList counts = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char(' '));
  ASSERT_EQ(counts.size(), 2);
  EXPECT_LE(counts[0].toInt(), 200);
  EXPECT_EQ(counts[1].trimmed().toInt(), 500);
}

// A corner that lies nowhere refuses the whole export, naming the first such
// vertex in the file's order; the file that was there keeps every byte and
// none is left beside it. A record no triangle uses is not written and does
// not refuse anything.
TEST_F(ObjWriterTest, ANonFiniteVertexRefusesTheExportAndNamesTheFirst) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::vector<Corner> corners;
    std::vector<std::array<int, 3>> triangles;
    const char* message;  // empty: the export goes through
  } cases[] = {
      {"a height that is not a number",
       {{0, 0, 1}, {30, 30, nan}, {0, 10, 3}},
       {{0, 1, 2}},
       "vertex 2 (point \"P1\" at east 30.0, north 30.0, height NaN) is not a finite position"},
      {"an infinite east and an infinite north; the first in the file is named",
       {{0, 0, 1}, {10, -INFINITY, 2}, {INFINITY, 10, 3}, {5, 5, 5}},
       {{0, 3, 2}, {0, 1, 3}},
       "vertex 3 (point \"P2\" at east Infinity, north 10.0, height 3.0) is not a finite position"},
      {"the first vertex of a later triangle",
       {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {nan, nan, nan}},
       {{0, 1, 2}, {3, 1, 2}},
       "vertex 4 (point \"P3\" at east NaN, north NaN, height NaN) is not a finite position"},
      {"a record of no triangle, and one of a triangle without its three points",
       {{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {nan, 0, 0}, {0, nan, 0}},
       {{0, 1, 2}, {4, -1, 0}},
       ""},
  };
  for (const auto& c : cases) {
    PlanModel model;
    fill(model, c.corners, c.triangles);
    for (const bool file_was_there : {false, true}) {
      QFile::remove(path);
      if (file_was_there) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier text\n");
      }
      const QByteArray before = file_was_there ? read_file(path) : QByteArray();
      if (*c.message == '\0') {
        export_obj(model, path);
        EXPECT_EQ(read_file(path).count('\n'), 5) << c.name;  // comment, three vertices, one face
        continue;
      }
      try {
        export_obj(model, path);
        ADD_FAILURE() << c.name << ": no refusal";
      } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      }
      EXPECT_EQ(QFile::exists(path), file_was_there) << c.name;
      if (file_was_there) EXPECT_EQ(read_file(path), before) << c.name;
      const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
      EXPECT_EQ(left, file_was_there ? QStringList{QStringLiteral("surface.obj")} : QStringList{}) << c.name;
    }
  }
}

// Triangles may hold point records the project's store does not own (a
// store of their own here): they are numbered by first use like the
// others, many of them as well as a few, and equal numbers still share.
TEST_F(ObjWriterTest, RecordsFromOutsideTheStoreAreNumberedLikeTheOthers) {
  for (const int outside : {3, 40}) {
    PlanModel model;
    PointStore elsewhere;
    std::vector<Point*> records;
    std::string expected = "# OBJ exported by Karvel\n";
    for (int i = 0; i < outside + 2; ++i) {
      const bool own = i % 2 == 0 && i < 4;
      Point* p = own ? model.new_point(QStringLiteral("s"), 0.0, i * 1.0, 1.0)
                     : elsewhere.make(QStringLiteral("e"), 0.0, i * 1.0, 1.0);
      records.push_back(p);
      expected += "v " + format_shortest(i * 1.0) + " 0.0 1.0\n";
    }
    // A last record repeating the first one's numbers from outside the store.
    records.push_back(elsewhere.make(QStringLiteral("again"), 0.0, 0.0, 1.0));
    std::string faces;
    for (std::size_t i = 0; i + 2 < records.size(); ++i) {
      model.tin_triangles.emplace_back(records[i], records[i + 1], records[i + 2]);
      const std::size_t last = i + 2 == records.size() - 1 ? 1 : i + 3;
      faces += "f " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " " + std::to_string(last) + "\n";
    }
    export_obj(model, path);
    EXPECT_EQ(read_file(path).toStdString(), expected + faces) << outside;
  }
}

// A record from elsewhere may lie below the store's blocks in memory as
// well as above or between them: whichever, it is no record of the store.
TEST_F(ObjWriterTest, RecordsOnEitherSideOfTheStoreAreNotTakenForItsOwn) {
  PointStore below;
  std::vector<Point*> records;
  for (int i = 0; i < 3; ++i) records.push_back(below.make(QStringLiteral("b"), 0.0, i * 1.0, 1.0));
  PlanModel model;
  // Blocks of 64, 128 and 256 records.
  for (int i = 0; i < 402; ++i) records.push_back(model.new_point(QStringLiteral("s"), 1.0, i * 1.0, 1.0));
  PointStore above;
  for (int i = 0; i < 3; ++i) records.push_back(above.make(QStringLiteral("a"), 2.0, i * 1.0, 1.0));
  // Each record used once, in an order that jumps between the blocks and
  // the others.
  std::string expected = "# OBJ exported by Karvel\n", faces;
  std::vector<Point*> order;
  for (std::size_t i = 0; i < records.size(); ++i) order.push_back(records[i * 7 % records.size()]);
  for (std::size_t i = 0; i + 2 < order.size(); i += 3) {
    model.tin_triangles.emplace_back(order[i], order[i + 1], order[i + 2]);
    faces += "f " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " " + std::to_string(i + 3) + "\n";
    for (std::size_t k = i; k < i + 3; ++k)
      expected += "v " + format_shortest(order[k]->east) + " " + format_shortest(order[k]->north) + " 1.0\n";
  }
  export_obj(model, path);
  EXPECT_EQ(read_file(path).toStdString(), expected + faces);
}
