#pragma once
// What every screenshot program needs: an offscreen application whose
// settings go to a temporary folder (the user's own settings file is never
// touched), the data folder holding icons/ as working folder, and PNG output.
//   <program> [output folder] [data folder]
// The output folder defaults to "screenshots" in the current folder, the data
// folder to the folder of the program.
#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace karvel::tools {

class ScreenshotSession {
 public:
  ScreenshotSession(int& argc, char** argv);
  // Writes `pixmap` as `file_name` in the output folder and prints its path.
  bool save(const QPixmap& pixmap, const QString& file_name) const;

 private:
  QTemporaryDir sandbox_;
  std::unique_ptr<QApplication> app_;
  QString out_dir_;
};

}  // namespace karvel::tools
