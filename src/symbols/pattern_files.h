#pragma once
// The two pattern files beside the program: the reed tuft ("камыш.json")
// and the boulder outline ("валун.json"), in pattern units (metres on the
// ground at 1:1000). They are read afresh at every call, so a file put in
// place while the program runs is used from the next build or paint on.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "core/records.h"

namespace karvel {

// The three blades of one reed tuft, lying along +x, in file order.
using ReedTuft = std::array<Polyline, 3>;

extern const char* const kReedPatternFile;     // "камыш.json"
extern const char* const kBoulderPatternFile;  // "валун.json"

// Where the files are looked for, in order: the program's own folder, the
// folder of its packaged data when that is another one, then the folder ZEV
// beside the program's folder (in its parent).
QStringList pattern_folders();
// The program's own folder, then ZEV beside it, without the data folder:
// where the plan DXF looks for the boulder file.
QStringList program_pattern_folders();

// The first folder of `folders` that holds the file is read; with none, or
// a file that cannot be read, has the wrong form or is far larger than one
// small shape (noted once in the log), nothing.
std::optional<ReedTuft> load_reed_pattern(const QStringList& folders = pattern_folders());
std::optional<Polyline> load_boulder_pattern(const QStringList& folders = pattern_folders());

// The readers themselves. Reed: "polyline_1" .. "polyline_3", each a
// non-empty list of [x, y] number pairs. Boulder: "polyline" -> "geometry"
// -> "coordinates", a non-empty list of pairs. A missing key counts as
// empty; a level that is no object, an entry that is no pair of finite
// numbers, or text that is no JSON gives nothing.
std::optional<ReedTuft> parse_reed_pattern(const QByteArray& text);
std::optional<Polyline> parse_boulder_pattern(const QByteArray& text);

}  // namespace karvel
