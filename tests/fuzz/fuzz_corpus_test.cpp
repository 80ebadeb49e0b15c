// Runs every reader's fuzz entry over the committed fixtures, over cut copies
// of them and over copies with one byte changed: malformed input must end in
// the reader's own failure, never in a crash or another exception.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "fuzz_targets.h"
#include "test_support.h"

using namespace karvel;

namespace {

constexpr int kCuts = 48;
constexpr int kChangedPlaces = 48;
const char kReplacements[] = {'"', '[', ']', '{', '}', ',', ':', '0', '-', '\n', '\\', '\xFF', '\0'};

using Entry = int (*)(const std::uint8_t*, std::size_t);

std::vector<QByteArray> fixture_corpus() {
  std::vector<QByteArray> corpus;
  QDirIterator it(QStringLiteral(KARVEL_FIXTURES_DIR), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) corpus.push_back(karvel::testing::read_file(it.next()));
  return corpus;
}

void run(Entry entry, const QByteArray& bytes) {
  entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

// The file itself, cut copies and copies with one byte replaced.
void run_variants(Entry entry, const QByteArray& file) {
  run(entry, file);
  const int size = file.size();
  for (int k = 1; k < kCuts && size > 0; ++k) run(entry, file.left(size * k / kCuts));
  for (int k = 0; k < kChangedPlaces && size > 0; ++k) {
    QByteArray changed = file;
    const int at = static_cast<int>((static_cast<long long>(size) * (2 * k + 1)) / (2 * kChangedPlaces));
    changed[at] = kReplacements[k % sizeof kReplacements];
    run(entry, changed);
  }
}

}  // namespace

TEST(FuzzCorpus, EveryReaderSurvivesEveryFixtureAndItsDamagedCopies) {
  const std::vector<QByteArray> corpus = fixture_corpus();
  ASSERT_GE(corpus.size(), 10u);
  const struct {
    const char* name;
    Entry entry;
  } readers[] = {{"project file", &fuzz::fuzz_project_file},
                 {"txt", &fuzz::fuzz_txt},
                 {"dxf", &fuzz::fuzz_dxf},
                 {"geojson", &fuzz::fuzz_geojson},
                 {"project merge", &fuzz::fuzz_merge_project}};
  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    for (const QByteArray& file : corpus) EXPECT_NO_THROW(run_variants(reader.entry, file));
  }
}
