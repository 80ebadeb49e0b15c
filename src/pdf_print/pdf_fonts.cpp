#include "pdf_print/pdf_fonts.h"

#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QHash>

#include "core/app_paths.h"
#include "core/font_families.h"
#include "pdf_print/page_canvas.h"

namespace karvel {

namespace {

struct FontCandidate {
  const char* windows_family;
  QStringList files;
};

// The file of that name under one of the folders, or empty.
QString find_font_file(const QStringList& dirs, const QStringList& names) {
  for (const QString& dir : dirs) {
    QDirIterator it(dir, names, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    // The first match found in a folder wins; later folders are searched only when it has none.
    if (it.hasNext()) return it.next();
  }
  return {};
}

// The substitution is added only when missing, so repeated calls do not stack duplicates.
QString with_chinese_fallback(const QString& family) {
  // The Liberation and DejaVu faces have no Chinese glyphs; WenQuanYi Micro
  // Hei keeps the right characters in the text layer.
  if (!QFont::substitutes(family).contains(kChineseFontFamily)) QFont::insertSubstitution(family, kChineseFontFamily);
  return family;
}

}  // namespace

QString register_pdf_font(const QStringList& font_dirs) {
  // A given list replaces the system folders rather than adding to them.
  const QStringList dirs = font_dirs.isEmpty() ? AppPaths::system_font_dirs() : font_dirs;
  const FontCandidate candidates[] = {
      {"Arial Narrow", {QStringLiteral("ARIALN.TTF"), QStringLiteral("arialn.ttf")}},
      {"Arial", {QStringLiteral("Arial.ttf"), QStringLiteral("arial.ttf")}},
      {"DejaVu Sans", {QStringLiteral("DejaVuSans.ttf")}},
  };
  for (const FontCandidate& c : candidates) {
    const QString file = find_font_file(dirs, c.files);
    if (!file.isEmpty()) {
      const int id = QFontDatabase::addApplicationFont(file);
      const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
      if (!families.isEmpty()) return with_chinese_fallback(families.front());
    }
    const QString stand_in = font_substitutions().value(QLatin1String(c.windows_family));
    if (!stand_in.isEmpty() && font_family_available(stand_in)) return with_chinese_fallback(stand_in);
  }
  return QStringLiteral("Helvetica");
}

}  // namespace karvel
