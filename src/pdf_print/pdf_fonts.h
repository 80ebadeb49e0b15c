#pragma once
// The font a PDF document writes its texts in.
#include <QString>
#include <QStringList>

namespace karvel {

// Tries Arial Narrow (ARIALN.TTF, arialn.ttf), Arial (Arial.ttf, arial.ttf)
// and DejaVu Sans (DejaVuSans.ttf) in this order: each file by its bare name
// in the font folders (`AppPaths::system_font_dirs`, or `font_dirs` when
// given), else the family that stands in for it here (Liberation Sans
// Narrow, Liberation Sans). Returns the family of the first one found, with
// WenQuanYi Micro Hei behind it for Chinese; "Helvetica" when none is.
QString register_pdf_font(const QStringList& font_dirs = {});

}  // namespace karvel
