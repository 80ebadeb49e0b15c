// The program started the way users start it: through a symbolic link and by
// name through PATH, from some unrelated folder. It must still work in the
// folder of its real executable (where its icons are) and keep its settings
// file there, not in the folder it was started from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

constexpr int kStartTimeoutMs = 60000;

// A private installation: the program (hard-linked, or copied across file
// systems) beside a copy of the data files.
bool install(const QString& folder) {
  const QString program = QStringLiteral(KARVEL_PROGRAM);
  const QString target = QDir(folder).filePath(QStringLiteral("karvel"));
  if (::link(program.toLocal8Bit().constData(), target.toLocal8Bit().constData()) != 0 && !QFile::copy(program, target))
    return false;
  const QString icons = QDir(QFileInfo(program).absolutePath()).filePath(QStringLiteral("icons"));
  QDir().mkpath(QDir(folder).filePath(QStringLiteral("icons")));
  for (const QString& name : QDir(icons).entryList(QDir::Files))
    QFile::copy(QDir(icons).filePath(name), QDir(folder).filePath(QStringLiteral("icons/") + name));
  return true;
}

struct Started {
  bool settings_written = false;
  QString working_folder;
};

// Starts the program, waits until its settings file shows up in `expected`,
// notes its working folder and ends it.
Started start(const QString& program, const QString& from, const QProcessEnvironment& env, const QString& expected) {
  QProcess process;
  process.setProgram(QStringLiteral("/bin/sh"));
  process.setArguments({QStringLiteral("-c"), QStringLiteral("exec \"$0\""), program});
  process.setWorkingDirectory(from);
  process.setProcessEnvironment(env);
  process.start();
  Started result;
  if (!process.waitForStarted()) return result;
  const QString settings = QDir(expected).filePath(QStringLiteral("karvel_settings.json"));
  QElapsedTimer clock;
  clock.start();
  while (!QFileInfo(settings).isFile() && clock.elapsed() < kStartTimeoutMs && process.state() == QProcess::Running)
    QThread::msleep(50);
  result.settings_written = QFileInfo(settings).isFile();
  result.working_folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(process.processId())).canonicalFilePath();
  process.kill();
  process.waitForFinished();
  return result;
}

}  // namespace

TEST(StartFolders, ALinkOrPathStartWorksBesideTheRealExecutable) {
  // Beside the build, so that a hard link needs no copy.
  QTemporaryDir root(
      QDir(QFileInfo(QStringLiteral(KARVEL_PROGRAM)).absolutePath()).filePath(QStringLiteral("start_XXXXXX")));
  ASSERT_TRUE(root.isValid());
  const QDir dir(root.path());
  for (const char* sub : {"install", "links", "elsewhere", "home"}) dir.mkpath(QString::fromUtf8(sub));
  const QString installed = QFileInfo(dir.filePath(QStringLiteral("install"))).canonicalFilePath();
  ASSERT_TRUE(install(installed));
  const QString link = dir.filePath(QStringLiteral("links/kv"));
  ASSERT_TRUE(QFile::link(QDir(installed).filePath(QStringLiteral("karvel")), link));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
  env.remove(QStringLiteral("APPDATA"));
  env.remove(QStringLiteral("XDG_CONFIG_HOME"));
  env.remove(QStringLiteral("KARVEL_DATA_DIR"));
  QProcessEnvironment through_path = env;
  through_path.insert(QStringLiteral("PATH"),
                      dir.filePath(QStringLiteral("links")) + QStringLiteral(":") + env.value(QStringLiteral("PATH")));

  const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
  const struct {
    const char* how;
    QString program;
    QProcessEnvironment env;
  } starts[] = {{"link", link, env}, {"PATH", QStringLiteral("kv"), through_path}};
  // The shell looks the bare name up in PATH, as a terminal or a menu does.
  for (const auto& s : starts) {
    QFile::remove(QDir(installed).filePath(QStringLiteral("karvel_settings.json")));
    const Started started = start(s.program, elsewhere, s.env, installed);
    EXPECT_TRUE(started.settings_written) << s.how;
    EXPECT_EQ(started.working_folder, installed) << s.how;
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << s.how;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("links/karvel_settings.json")))) << s.how;
  }
}
