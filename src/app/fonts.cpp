/*
 * Registers each mapped family as a Qt substitution, with the Chinese family as a second fallback;
 * unmapped names resolve to themselves.
 */
#include "app/fonts.h"

#include <QFont>

#include "core/font_families.h"

namespace karvel {

void register_platform_fonts() {
  const QMap<QString, QString>& table = font_substitutions();
  for (auto it = table.begin(); it != table.end(); ++it) {
    QFont::insertSubstitutions(it.key(), {it.value(), kChineseFontFamily});
  }
}

QString platform_font_family(const QString& windows_family) {
  return font_substitutions().value(windows_family, windows_family);
}

}  // namespace karvel
