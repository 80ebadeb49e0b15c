#include "core/project_name.h"

#include <QRegularExpression>

namespace karvel {

namespace {
// Bytes a file name may have on the usual Linux file systems; the longest
// suffix we add is ".json".
constexpr int kMaxFileNameBytes = 255;
constexpr int kLongestSuffixBytes = 5;
}  // namespace

bool is_valid_project_name(const QString& raw) {
  const QString name = raw.trimmed();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name) {
    if (c.category() == QChar::Other_Control) return false;
    if (QStringLiteral("<>:\"/\\|?*").contains(c)) return false;
    // Direction controls reorder what is shown: "plan\u202Enosj.exe" would read as another extension.
    const char16_t u = c.unicode();
    if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) return false;
  }
  // Windows opens the device instead of the file for these names, whatever the extension.
  static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (reserved.match(name).hasMatch()) return false;
  return name.toUtf8().size() + kLongestSuffixBytes <= kMaxFileNameBytes;
}

QString invalid_project_name_text(Language lang) {
  return pick_text(lang,
                   QStringLiteral("Имя проекта не подходит для имени файла: оно не может быть «.» или «..», "
                                  "именем устройства (CON, NUL, COM1…), слишком длинным и не может содержать "
                                  "символы < > : \" / \\ | ? *, управляющие символы и знаки направления текста"),
                   QStringLiteral("The project name cannot be used as a file name: it must not be \".\" or \"..\", "
                                  "a device name (CON, NUL, COM1…) or too long, and must not contain "
                                  "< > : \" / \\ | ? *, control characters or text direction marks"),
                   QStringLiteral("項目名稱不能用作文件名：不能是「.」或「..」、設備名稱（CON、NUL、COM1…）或過長，"
                                  "也不能包含 < > : \" / \\ | ? *、控制字符或文字方向標記"));
}

}  // namespace karvel
