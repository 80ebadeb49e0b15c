#pragma once
// Every file the program writes goes through here: the whole content is
// written to a temporary file and renamed over the target, so a failure
// leaves the old file whole.
#include <QByteArray>
#include <QString>

namespace karvel {

// Throws IoError with a readable message when the file cannot be written.
void write_file_atomically(const QString& path, const QByteArray& content);

}  // namespace karvel
