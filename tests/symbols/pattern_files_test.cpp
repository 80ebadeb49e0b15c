// The pattern files: the program's own files, their search order and the
// readers' failures.
#include "symbols/pattern_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/app_paths.h"
#include "symbols/pattern_shapes.h"

namespace karvel {
namespace {

QString resources() {
  return QDir(QStringLiteral(KARVEL_SOURCE_DIR)).filePath(QStringLiteral("resources"));
}

void write(const QString& folder, const char* name, const QByteArray& text) {
  QDir().mkpath(folder);
  QFile f(QDir(folder).filePath(QString::fromUtf8(name)));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

template <std::size_t N>
Polyline poly(const std::array<Vec2, N>& a) {
  return Polyline(a.begin(), a.end());
}

TEST(PatternFiles, ShippedFilesAreJsonAndHoldTheBuiltInShapes) {
  for (const char* name : {kReedPatternFile, kBoulderPatternFile}) {
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"),
                                                    QDir(resources()).filePath(QString::fromUtf8(name))});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << name << ": " << tool.readAllStandardError().toStdString();
  }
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

TEST(PatternFiles, ReadersRefuseWhatIsNotTheirForm) {
  struct Case {
    const char* what;
    const char* reed;
    const char* boulder;
  };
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
  ASSERT_TRUE(reed);
  EXPECT_EQ((*reed)[2], (Polyline{{1, 2}}));
  const auto boulder = parse_boulder_pattern(R"({"polyline": {"type": 1, "geometry": {"coordinates": [[0.5,2]]}}})");
  ASSERT_TRUE(boulder);
  EXPECT_EQ(*boulder, (Polyline{{0.5, 2}}));
}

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
  ASSERT_TRUE(load_boulder_pattern(folders));
  EXPECT_EQ(*load_boulder_pattern(folders), (Polyline{{9, 9}}));
  // The program's folder comes first, even when its file is broken.
  write(program, kBoulderPatternFile, R"({"polyline": {"geometry": {"coordinates": [[1,1]]}}})");
  EXPECT_EQ(*load_boulder_pattern(folders), (Polyline{{1, 1}}));
  write(program, kBoulderPatternFile, "not json");
  EXPECT_FALSE(load_boulder_pattern(folders));

  // The default list: the program's folder, then ZEV in its parent.
  const QString saved = AppPaths::program_dir();
  AppPaths::set_program_dir(program);
  const QStringList defaults = pattern_folders();
  AppPaths::set_program_dir(saved);
  ASSERT_EQ(defaults.size(), 2);
  EXPECT_EQ(QDir(defaults[0]).canonicalPath(), QDir(program).canonicalPath());
  EXPECT_EQ(QDir(defaults[1]).absolutePath(), QDir(zev).absolutePath());
}

}  // namespace
}  // namespace karvel
