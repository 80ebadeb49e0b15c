// The pattern files: the program's own files, their search order and the
// readers' failures.
#include "symbols/pattern_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/app_paths.h"
#include "core/diagnostic_log.h"
#include "symbols/pattern_shapes.h"

namespace karvel {
namespace {

QString resources() {
  return QDir(QStringLiteral(KARVEL_SOURCE_DIR)).filePath(QStringLiteral("resources"));
}

// Creates the folder and any missing parents first, because opening a file in a folder that does
// not exist fails. WriteOnly replaces an existing file's contents, which later tests rely on when
// they overwrite a file. The ASSERT inside this void helper returns only from the helper, so a
// failed open is reported but the calling test goes on. The file is closed when f leaves scope.
void write(const QString& folder, const char* name, const QByteArray& text) {
  QDir().mkpath(folder);
  QFile f(QDir(folder).filePath(QString::fromUtf8(name)));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// Copies a fixed-size vertex array into a Polyline, so the built-in shape constants can be
// compared with == against loaded shapes.
template <std::size_t N>
Polyline poly(const std::array<Vec2, N>& a) {
  return Polyline(a.begin(), a.end());
}

// Runs Python's json.tool on each shipped file; exit code 0 means strict JSON. Then loads both
// shapes from the source tree and checks that they match the built-in constants vertex for vertex.
TEST(PatternFiles, ShippedFilesAreJsonAndHoldTheBuiltInShapes) {
  for (const char* name : {kReedPatternFile, kBoulderPatternFile}) {
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"),
                                                    QDir(resources()).filePath(QString::fromUtf8(name))});
    // Waits at most 30 s; this returns false if the process timed out or never started.
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << name << ": " << tool.readAllStandardError().toStdString();
  }
  // The reed shape is three blades, read here as indices 0 to 2.
  const std::optional<ReedTuft> reed = load_reed_pattern({resources()});
  ASSERT_TRUE(reed);
  EXPECT_EQ((*reed)[0], poly(kReedBlade1));
  EXPECT_EQ((*reed)[1], poly(kReedBlade2));
  EXPECT_EQ((*reed)[2], poly(kReedBlade3));
  const std::optional<Polyline> boulder = load_boulder_pattern({resources()});
  ASSERT_TRUE(boulder);
  EXPECT_EQ(*boulder, poly(kBoulderOutline));
  // The reference shapes: closed outlines of 13, 23, 23 and 38 vertices.
  for (const Polyline& p : {poly(kReedBlade1), poly(kReedBlade2), poly(kReedBlade3), poly(kBoulderOutline)})
    EXPECT_EQ(p.front(), p.back());
}

// Each case breaks the reed text and the boulder text in the same way, and both readers must
// refuse both. A reed file is an object with lists polyline_1 to polyline_3; a boulder file is
// polyline.geometry.coordinates. Each vertex must be a list of exactly two numbers.
TEST(PatternFiles, ReadersRefuseWhatIsNotTheirForm) {
  struct Case {
    const char* what;
    const char* reed;
    const char* boulder;
  };
  // NaN and Infinity are not JSON literals, so the "not a number" case expects a refusal whichever
  // step catches them.
  const std::vector<Case> cases{
      {"not JSON", "{", "{"},
      {"empty object", "{}", "{}"},
      {"missing key", R"({"polyline_1": [[0,0]], "polyline_2": [[1,1]]})", R"({"polyline": {"geometry": {}}})"},
      {"empty list", R"({"polyline_1": [[0,0]], "polyline_2": [[1,1]], "polyline_3": []})",
       R"({"polyline": {"geometry": {"coordinates": []}}})"},
      {"three members", R"({"polyline_1": [[0,0]], "polyline_2": [[1,1]], "polyline_3": [[1,2,3]]})",
       R"({"polyline": {"geometry": {"coordinates": [[0,0],[1,2,3]]}}})"},
      {"one member", R"({"polyline_1": [[0]], "polyline_2": [[1,1]], "polyline_3": [[1,2]]})",
       R"({"polyline": {"geometry": {"coordinates": [[0]]}}})"},
      {"text for a number", R"({"polyline_1": [["0",0]], "polyline_2": [[1,1]], "polyline_3": [[1,2]]})",
       R"({"polyline": {"geometry": {"coordinates": [["0",0]]}}})"},
      {"not a number", R"({"polyline_1": [[NaN,0]], "polyline_2": [[1,1]], "polyline_3": [[1,2]]})",
       R"({"polyline": {"geometry": {"coordinates": [[Infinity,0]]}}})"},
      {"level not an object", R"([[0,0]])", R"({"polyline": [[0,0]]})"},
      {"list not a list", R"({"polyline_1": 5, "polyline_2": [[1,1]], "polyline_3": [[1,2]]})",
       R"({"polyline": {"geometry": {"coordinates": {"a": 1}}}})"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_reed_pattern(c.reed)) << c.what;
    EXPECT_FALSE(parse_boulder_pattern(c.boulder)) << c.what;
  }
  // The smallest good files; other keys are ignored.
  const auto reed =
      parse_reed_pattern(R"({"polyline_1": [[0,0]], "polyline_2": [[1,1]], "polyline_3": [[1,2]], "x": 1})");
  // One vertex per list is enough. The extra "x" key here and "type" below must not cause a
  // refusal.
  ASSERT_TRUE(reed);
  EXPECT_EQ((*reed)[2], (Polyline{{1, 2}}));
  const auto boulder = parse_boulder_pattern(R"({"polyline": {"type": 1, "geometry": {"coordinates": [[0.5,2]]}}})");
  ASSERT_TRUE(boulder);
  EXPECT_EQ(*boulder, (Polyline{{0.5, 2}}));
}

// A two-folder search list. Only the program folder exists at first; write() creates ZEV when it
// is first needed. A folder that is missing or lacks the file counts as "not here".
TEST(PatternFiles, FirstFolderHoldingTheFileIsRead) {
  QTemporaryDir root;
  const QString program = QDir(root.path()).filePath(QStringLiteral("program"));
  const QString zev = QDir(root.path()).filePath(QStringLiteral("ZEV"));
  QDir().mkpath(program);
  const QStringList folders{program, zev};
  // No file anywhere.
  EXPECT_FALSE(load_boulder_pattern(folders));
  EXPECT_FALSE(load_reed_pattern(folders));
  // Only in ZEV: that one.
  write(zev, kBoulderPatternFile, R"({"polyline": {"geometry": {"coordinates": [[9,9]]}}})");
  // Loaded twice: once for presence and once for the value.
  ASSERT_TRUE(load_boulder_pattern(folders));
  EXPECT_EQ(*load_boulder_pattern(folders), (Polyline{{9, 9}}));
  // The program's folder comes first, even when its file is broken.
  write(program, kBoulderPatternFile, R"({"polyline": {"geometry": {"coordinates": [[1,1]]}}})");
  // With files in both folders, the first folder in the list wins.
  EXPECT_EQ(*load_boulder_pattern(folders), (Polyline{{1, 1}}));
  write(program, kBoulderPatternFile, "not json");
  // A broken file in the first folder ends the search with no shape. ZEV's good file is not tried.
  EXPECT_FALSE(load_boulder_pattern(folders));
}

// Restores the folders the sandbox set when a test has moved them.
class ProgramFolders {
 public:
  // Captures the folders in effect at construction; the destructor puts them back. The restore
  // therefore also happens when an ASSERT leaves the test early.
  ProgramFolders() : program_(AppPaths::program_dir()), executable_(AppPaths::executable_dir()) {}
  ~ProgramFolders() {
    AppPaths::set_program_dir(program_);
    AppPaths::set_executable_dir(executable_);
  }

 private:
  QString program_, executable_;
};

// The default search: the program's own folder, the packaged data folder,
// then ZEV beside the program's folder; the first that holds a file wins.
TEST(PatternFiles, DefaultSearchOrder) {
  // Declared first, so it outlives the changes made below and undoes them when the test ends.
  const ProgramFolders restore;
  QTemporaryDir root;
  const QString bin = QDir(root.path()).filePath(QStringLiteral("bin"));
  const QString data = QDir(root.path()).filePath(QStringLiteral("data"));
  const QString zev = QDir(root.path()).filePath(QStringLiteral("ZEV"));
  QDir().mkpath(bin);
  QDir().mkpath(data);
  // bin plays the program's own folder and data plays the packaged data folder. ZEV sits beside
  // bin under the same temporary root.
  AppPaths::set_executable_dir(bin);
  AppPaths::set_program_dir(data);
  // Each file's first vertex has x equal to its folder's mark, so a loaded shape shows which
  // folder it came from.
  const auto boulder = [](double v) {
    return QByteArray(R"({"polyline": {"geometry": {"coordinates": [[)") + QByteArray::number(v) + ",0]]}}}";
  };
  const auto reed = [](double v) {
    const QByteArray blade = "[[" + QByteArray::number(v) + ",0]]";
    return R"({"polyline_1": )" + blade + R"(, "polyline_2": )" + blade + R"(, "polyline_3": )" + blade + "}";
  };
  // Listed in search order, marked 1, 2 and 3.
  const struct {
    QString folder;
    double mark;
  } places[] = {{bin, 1}, {data, 2}, {zev, 3}};
  // Both files go into every folder; write() also creates ZEV here.
  for (const auto& place : places) {
    write(place.folder, kBoulderPatternFile, boulder(place.mark));
    write(place.folder, kReedPatternFile, reed(place.mark));
  }
  // Each folder in turn is the first that holds the files.
  for (const auto& place : places) {
    const std::optional<Polyline> b = load_boulder_pattern();
    const std::optional<ReedTuft> r = load_reed_pattern();
    ASSERT_TRUE(b && r) << place.mark;
    EXPECT_EQ(b->front().x, place.mark);
    EXPECT_EQ((*r)[2].front().x, place.mark);
    QFile::remove(QDir(place.folder).filePath(QString::fromUtf8(kBoulderPatternFile)));
    QFile::remove(QDir(place.folder).filePath(QString::fromUtf8(kReedPatternFile)));
  }
  // With every copy deleted, nothing is found.
  EXPECT_FALSE(load_boulder_pattern());
  EXPECT_FALSE(load_reed_pattern());
  // bin and data differ here, so the default list has three folders.
  EXPECT_EQ(pattern_folders().size(), 3);
  // The plan DXF's boulder search leaves the data folder out.
  const QStringList program_and_zev = program_pattern_folders();
  ASSERT_EQ(program_and_zev.size(), 2);
  // Compares cleaned absolute paths, so different spellings of the same folder (such as ".." or
  // doubled separators) still match.
  EXPECT_EQ(QDir(program_and_zev[0]).absolutePath(), QDir(bin).absolutePath());
  EXPECT_EQ(QDir(program_and_zev[1]).absolutePath(), QDir(zev).absolutePath());
  // Data beside the program itself: that folder is looked in once, ZEV after it.
  AppPaths::set_program_dir(bin);
  const QStringList folders = pattern_folders();
  ASSERT_EQ(folders.size(), 2);
  EXPECT_EQ(QDir(folders[0]).absolutePath(), QDir(bin).absolutePath());
  EXPECT_EQ(QDir(folders[1]).absolutePath(), QDir(zev).absolutePath());
}

// A file far larger than one small shape counts as unreadable, and the log
// says so once however often it is asked for.
TEST(PatternFiles, OversizedFilesAreRefusedAndLoggedOnce) {
  // pairs(n) writes n vertices [d,1] with d = i % 7, always a single digit. The first vertex takes
  // 5 bytes and each later one 6, so a million vertices come to about 6 MB, and 5,000 vertices to
  // about 30 KB.
  QTemporaryDir folder;
  const auto pairs = [](std::size_t n) {
    QByteArray out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? ",[" : "[") + QByteArray::number(static_cast<int>(i % 7)) + ",1]";
    return out + "]";
  };
  const auto boulder = [&](std::size_t n) {
    return R"({"polyline": {"geometry": {"coordinates": )" + pairs(n) + "}}}";
  };
  // polyline_2 always has one vertex, so the vertex bound counts the whole file: reed(2500, 2500)
  // gives 2500 + 1 + 2500 = 5001 (refused), and reed(2500, 2499) gives 5000 (read).
  const auto reed = [&](std::size_t n1, std::size_t n3) {
    return R"({"polyline_1": )" + pairs(n1) + R"(, "polyline_2": [[0,0]], "polyline_3": )" + pairs(n3) + "}";
  };
  // Counts how often the temporary folder's path appears in the log. Mentions of other paths don't
  // count, and a missing log counts as 0.
  const auto log_lines = [&] {
    QFile log(QDir(AppPaths::working_dir()).filePath(kEdgeFlipLog));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(QString::fromUtf8(log.readAll()).count(folder.path()));
  };
  // In the blank-padded cases, a file of exactly 1 << 20 = 1,048,576 bytes is read and one byte
  // more is refused, so the byte bound includes that size.
  const struct {
    const char* what;
    QByteArray boulder, reed;
    bool read;
  } cases[] = {
      // A million vertices: several megabytes, past the byte bound.
      {"a million vertices", boulder(1000000), reed(1000000, 1), false},
      // Few bytes a vertex: under the byte bound, past the vertex bound.
      {"5,001 vertices", boulder(5001), reed(2500, 2500), false},
      {"5,000 vertices", boulder(5000), reed(2500, 2499), true},
      {"a megabyte of blanks", boulder(10) + QByteArray((1 << 20) - boulder(10).size(), ' '),
       reed(10, 10) + QByteArray((1 << 20) - reed(10, 10).size(), ' '), true},
      {"one byte more", boulder(10) + QByteArray((1 << 20) + 1 - boulder(10).size(), ' '),
       reed(10, 10) + QByteArray((1 << 20) + 1 - reed(10, 10).size(), ' '), false},
  };
  for (const auto& c : cases) {
    // Clears the previous case's files. write() recreates the folders it needs.
    QDir(folder.path()).removeRecursively();
    const QString dir = QDir(folder.path()).filePath(QString::fromUtf8(c.what));
    write(dir, kBoulderPatternFile, c.boulder);
    write(dir, kReedPatternFile, c.reed);
    const int before = log_lines();
    // Each loader is asked twice per case so that repeated refusals can be counted.
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_EQ(load_boulder_pattern({dir}).has_value(), c.read) << c.what;
      EXPECT_EQ(load_reed_pattern({dir}).has_value(), c.read) << c.what;
    }
    // A refused case adds 2 mentions, one per file rather than one per load; a read case adds
    // none.
    EXPECT_EQ(log_lines() - before, c.read ? 0 : 2) << c.what;
  }
}

}  // namespace
}  // namespace karvel
