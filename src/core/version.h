#pragma once
#include <QString>

namespace karvel {

// Version of the core package (records, engines and the plain model package).
inline const QString kCoreVersion = QStringLiteral("1.0.0");

}  // namespace karvel
