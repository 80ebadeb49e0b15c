// Names kept side by side in a pool: each must behave as a QString of its
// own, and a block may only be freed once no QString refers to it.
#include "core/name_pool.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QString>
#include <string>
#include <string_view>
#include <thread>

#include "core/point.h"
#include "project_io/point_text_parser.h"

using namespace karvel;

TEST(NamePool, NamesBehaveAsQStringsOfTheirOwn) {
  const struct {
    QString text;
    bool ascii;  // made from bytes rather than copied
  } cases[] = {
      {QStringLiteral("P1"), true},
      {QString(3000, QLatin1Char('n')), true},  // longer than a pooled name
      {QString(), true},
      {QStringLiteral("Репер_1"), false},
      {QStringLiteral("倉庫"), false},
      {QStringLiteral("📍1"), false},
      {QStringLiteral("A\u200BB"), false},
      {QString(QChar(0xD800)), false},
  };
  NamePool pool;
  for (const auto& c : cases) {
    const QString& text = c.text;
    const QByteArray bytes = text.toLatin1();
    QString made =
        c.ascii ? pool.ascii(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) : pool.copy(text);
    EXPECT_EQ(made, text);
    EXPECT_EQ(made.size(), text.size());
    EXPECT_EQ(made.utf16()[made.size()], 0) << "the text ends with a zero, as QString's own";
    EXPECT_EQ(qHash(made), qHash(text));
    // A change detaches: the pooled text, shared by a copy, stays as it was.
    QString copy = made;
    copy.append(QLatin1Char('x'));
    copy[0] = QLatin1Char('Z');
    EXPECT_EQ(made, text);
    made.chop(1);
    EXPECT_EQ(copy.size(), text.size() + 1);
    EXPECT_EQ(made, text.left(text.size() - 1));
  }
  // Filling several blocks keeps every name intact.
  std::vector<QString> many;
  for (int i = 0; i < 100000; ++i) many.push_back(pool.ascii(std::to_string(i)));
  for (int i = 0; i < 100000; i += 997) ASSERT_EQ(many[static_cast<size_t>(i)], QString::number(i));
}

TEST(NamePool, ABlockWaitsForNamesKeptPastTheirStore) {
  const std::size_t before = NamePool::waiting_blocks();
  {
    // Nothing kept: the store's blocks go with it.
    PointStore store;
    store.take(parse_points_from_text("P1 1 2 3\nP2 4 5 6 note", &store.names()));
  }
  EXPECT_EQ(NamePool::waiting_blocks(), before);

  QString kept_name;
  QString kept_note;
  {
    PointStore store;
    PointStore adopted;
    const std::vector<Point*> points =
        adopted.take(parse_points_from_text("P1 1 2 3\nРепер 4 5 6 заметка", &adopted.names()));
    store.adopt(std::move(adopted));
    kept_name = points[1]->name;
    kept_note = points[1]->annotation;
    points[0]->name = QStringLiteral("renamed");
  }
  EXPECT_EQ(NamePool::waiting_blocks(), before + 1);
  EXPECT_EQ(kept_name, QStringLiteral("Репер"));
  // The last holder lets go on another thread.
  std::thread([&] { kept_name = QString(); }).join();
  EXPECT_EQ(NamePool::waiting_blocks(), before + 1);
  EXPECT_EQ(kept_note, QStringLiteral("заметка"));
  kept_note.clear();
  EXPECT_EQ(NamePool::waiting_blocks(), before);
}
