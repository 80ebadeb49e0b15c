#pragma once
// Font names the plan uses (Arial, Arial Narrow, Tahoma, Consolas, Courier
// New, Chinese) are mapped to the fonts Linux has, so Qt finds them by the
// names the program asks for.
#include <QString>

namespace karvel {

// Registers the substitutions once; safe to call again.
void register_platform_fonts();

// The family that stands in for `windows_family` here.
QString platform_font_family(const QString& windows_family);

}  // namespace karvel
