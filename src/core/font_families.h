#pragma once
// The Windows font families the plan names, and the Linux families that stand
// in for them. The window registers them with Qt; the PDF writer embeds the
// family that stands in for the one it asks for.
#include <QMap>
#include <QString>

namespace karvel {

// Windows family -> the family installed here in its place.
const QMap<QString, QString>& font_substitutions();

// The family that shows the Chinese texts (the Liberation faces have none).
inline const QString kChineseFontFamily = QStringLiteral("WenQuanYi Micro Hei");

}  // namespace karvel
