// Writing a file whole or not at all: blocks, counts and the texts of a
// failed write.
#include "core/save_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/errors.h"
#include "test_support.h"

using namespace karvel;
using karvel::testing::read_file;

namespace {

// A disk that takes `room` bytes more and then fails the way write(2) does.
struct FillingDisk {
  qint64 room;
  int error_number;  // what errno says when the disk is full (0: nothing)
  std::vector<qint64> asked;

  BlockWrite writer() {
    return [this](QIODevice& file, const char* data, qint64 size) -> qint64 {
      asked.push_back(size);
      const qint64 take = std::min(size, room);
      room -= take;
      const qint64 got = take > 0 ? file.write(data, take) : -1;
      if (got < size) errno = error_number;
      return got;
    };
  }
};

std::string failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const IoError& e) {
    return e.what();
  }
  return "no failure";
}

}  // namespace

TEST(SaveFile, WritesInBlocksNoLargerThanAsked) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.json"));
  std::string content;
  for (int i = 0; i < 1000; ++i) content += std::to_string(i) + ",";
  FillingDisk disk{1 << 20, 0, {}};
  write_file_atomically(path, content, 64, disk.writer());
  EXPECT_EQ(read_file(path).toStdString(), content);
  ASSERT_EQ(disk.asked.size(), (content.size() + 63) / 64);
  for (qint64 n : disk.asked) EXPECT_LE(n, 64);
  // The blocks never exceed what Qt's int counts hold, whatever is asked.
  EXPECT_LE(kMaxWriteBlock, static_cast<std::size_t>(std::numeric_limits<int>::max()));
}

TEST(SaveFile, AShortWriteFailsWithItsReasonAndKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plan.json"));
  write_file_atomically(path, QByteArray("old"));
  const std::string content(1000, 'x');
  const struct {
    qint64 room;
    int error_number;
    const char* text;
  } cases[] = {
      {100, ENOSPC, "No space left on device (only 100 of 1000 bytes were written)"},
      {0, ENOSPC, "No space left on device (only 0 of 1000 bytes were written)"},
      {350, 0, "only 350 of 1000 bytes were written"},
      {999, EFBIG, "File too large (only 999 of 1000 bytes were written)"},
  };
  for (const auto& c : cases) {
    FillingDisk disk{c.room, c.error_number, {}};
    const std::string text = failure_of([&] { write_file_atomically(path, content, 100, disk.writer()); });
    EXPECT_EQ(text, (path + QStringLiteral(": ")).toStdString() + c.text);
    EXPECT_EQ(read_file(path), QByteArray("old")) << c.text;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a temporary file is left";
  }
}
