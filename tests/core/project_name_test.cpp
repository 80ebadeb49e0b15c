#include "core/project_name.h"

#include <gtest/gtest.h>

using namespace karvel;

TEST(ProjectName, AcceptsOnlyNamesUsableAsFileNamesEverywhere) {
  const struct {
    QString name;
    bool valid;
  } cases[] = {
      {QStringLiteral("Участок 12"), true}, {QStringLiteral("  site-2025_v1.final  "), true},  // taken trimmed
      {QStringLiteral("項目"), true},       {QStringLiteral("console"), true},
      {QStringLiteral(""), false},          {QStringLiteral("   "), false},
      {QStringLiteral("."), false},         {QStringLiteral(".."), false},
      {QStringLiteral("a/b"), false},       {QStringLiteral("a\\b"), false},
      {QStringLiteral("C:site"), false},    {QStringLiteral("what?"), false},
      {QStringLiteral("star*"), false},     {QStringLiteral("<x>"), false},
      {QStringLiteral("a|b"), false},       {QStringLiteral("say \"hi\""), false},
      {QStringLiteral("tab\there"), false}, {QString("bell") + QChar(7), false},
      {QStringLiteral("CON"), false},       {QStringLiteral("nul.txt"), false},
      {QStringLiteral("com3"), false},      {QString(125, QChar(0x0416)), true},  // 250 bytes + ".json" fits
      {QString(126, QChar(0x0416)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_project_name(c.name), c.valid) << c.name.toStdString();
}
