/*
 * Checks is_valid_project_name against names that must also work as file names. Surrounding spaces
 * are trimmed first. Empty and dot-only names, path separators, a drive colon, wildcards, angle
 * brackets, pipes, quotes, control characters, reserved device names and text-direction controls
 * are all refused. 125 two-byte letters pass and 126 do not.
 */
#include "core/project_name.h"

#include <gtest/gtest.h>

using namespace karvel;

// console passes because only a whole reserved name, in any case and with or without an extension,
// is refused.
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

// The refused set is two ranges of direction controls; the code points just outside each range
// pass, which pins both ends of each.
TEST(ProjectName, RefusesTextDirectionControls) {
  // They make a name read as another extension: "plan<U+202E>nosj.exe".
  for (char16_t control : {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069})
    EXPECT_FALSE(is_valid_project_name(QStringLiteral("plan") + QChar(control) + QStringLiteral("nosj.exe")))
        << static_cast<int>(control);
  // Neighbours of theirs that reorder nothing stay allowed.
  for (char16_t other : {0x2029, 0x202F, 0x2065, 0x206A})
    EXPECT_TRUE(is_valid_project_name(QStringLiteral("a") + QChar(other) + QStringLiteral("b")))
        << static_cast<int>(other);
}
