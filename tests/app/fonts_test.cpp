/*
 * Checks that Windows font names resolve to installed Linux fonts, both through
 * platform_font_family and through Qt's own font matching, and that the system font folder comes
 * from WINDIR when set.
 */
#include "app/fonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include "core/app_paths.h"

using namespace karvel;

// The plan and the interface ask for Windows font names; each must reach an
// installed Linux font (scripts/setup-deps installs them), Chinese included.
TEST(PlatformFonts, WindowsNamesResolveToInstalledFonts) {
  // Runs before any lookup below, since both checks rely on its setup.
  register_platform_fonts();
  const struct {
    const char* asked;
    const char* resolved;
  } cases[] = {
      {"Arial", "Liberation Sans"},       {"Arial Narrow", "Liberation Sans Narrow"},
      {"Tahoma", "DejaVu Sans"},          {"Consolas", "Liberation Mono"},
      {"Courier New", "Liberation Mono"}, {"Microsoft YaHei", "WenQuanYi Micro Hei"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_font_family(QString::fromUtf8(c.asked)), QString::fromUtf8(c.resolved)) << c.asked;
    // QFontInfo reports the family Qt actually matched, not just the mapped name.
    EXPECT_EQ(QFontInfo(QFont(QString::fromUtf8(c.asked))).family(), QString::fromUtf8(c.resolved)) << c.asked;
  }
}

TEST(PlatformFonts, SystemFontFolderFollowsWindirElseFontconfig) {
  const QByteArray saved = qgetenv("WINDIR");
  qputenv("WINDIR", "/mnt/win");
  // "/mnt/win" yields exactly one entry, "/mnt/win/Fonts".
  EXPECT_EQ(AppPaths::system_font_dirs(), QStringList{QStringLiteral("/mnt/win/Fonts")});
  qunsetenv("WINDIR");
  EXPECT_TRUE(AppPaths::system_font_dirs().contains(QStringLiteral("/usr/share/fonts")));
  // Restores the previous WINDIR, but an empty saved value leaves it unset.
  if (!saved.isEmpty()) qputenv("WINDIR", saved);
}
