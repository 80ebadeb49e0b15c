#pragma once
// The texts of a written PDF as a reader places them: qpdf writes the file
// with its content streams uncompressed, and a small interpreter follows
// the graphics state (q, Q, cm) and the text state (BT, Tf, Tm, Td, TD, T*)
// to every text-showing operator. The size of a run is the height of its
// glyphs on the page: the font size scaled by the text matrix times the
// current transform, measured across the baseline, so a slant or a turn
// does not change it.
#include <QByteArray>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>
#include <QTransform>
#include <cmath>
#include <string>
#include <vector>

#include "print_fixtures.h"

namespace karvel::testing {

struct PdfTextRun {
  int page = 0;       // from 1
  double size = 0.0;  // points on the page
  QPointF origin;     // the start of the baseline, page points
};

namespace pdf_text_detail {

// Operands and operators of a content stream, one token at a time. Strings,
// hex strings, arrays and dictionaries come back as one token each; only
// numbers and operators matter to the interpreter.
class Tokens {
 public:
  explicit Tokens(const QByteArray& data) : s_(data) {}

  // False at the end. `number` tells whether the token is a number.
  bool next(std::string& token, bool& number) {
    skip_blanks();
    if (i_ >= s_.size()) return false;
    const int start = i_;
    const char c = s_[i_];
    number = false;
    if (c == '(') {
      skip_string();
    } else if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
      skip_nested('<', '>');
    } else if (c == '<') {
      while (i_ < s_.size() && s_[i_] != '>') ++i_;
      ++i_;
    } else if (c == '[') {
      skip_nested('[', ']');
    } else if (c == '/') {
      ++i_;
      while (i_ < s_.size() && !delimiter(s_[i_])) ++i_;
    } else {
      while (i_ < s_.size() && !delimiter(s_[i_])) ++i_;
      if (i_ == start) ++i_;  // a stray delimiter
      const char first = s_[start];
      number = first == '-' || first == '+' || first == '.' || (first >= '0' && first <= '9');
    }
    token.assign(s_.constData() + start, static_cast<std::size_t>(i_ - start));
    return true;
  }

 private:
  static bool delimiter(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
  }
  void skip_blanks() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') {
        ++i_;
      } else {
        return;
      }
    }
  }
  void skip_string() {
    int depth = 0;
    for (; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '\\') {
        ++i_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        ++i_;
        return;
      }
    }
  }
  // Arrays and dictionaries, with the strings inside them.
  void skip_nested(char open, char close) {
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '(') {
        skip_string();
        continue;
      }
      if (c == open) ++depth;
      if (c == close && --depth == 0) {
        ++i_;
        if (open == '<') ++i_;  // the second '>'
        return;
      }
      ++i_;
    }
  }

  const QByteArray& s_;
  int i_ = 0;
};

inline QTransform matrix(const std::vector<double>& v) {
  const std::size_t n = v.size();
  return QTransform(v[n - 6], v[n - 5], v[n - 4], v[n - 3], v[n - 2], v[n - 1]);
}

// Glyph height on the page for a font size under `m` (text space to page):
// the area scale over the baseline's stretch.
inline double glyph_height(double font_size, const QTransform& m) {
  const double baseline = std::hypot(m.m11(), m.m12());
  if (baseline == 0.0) return 0.0;
  return std::abs(font_size) * std::abs(m.m11() * m.m22() - m.m12() * m.m21()) / baseline;
}

inline void run_content(const QByteArray& content, int page, std::vector<PdfTextRun>& out) {
  Tokens tokens(content);
  std::vector<double> operands;
  QTransform ctm;
  std::vector<QTransform> saved;
  QTransform tm, tlm;
  double font_size = 0.0, leading = 0.0;
  std::string token;
  bool number = false;
  while (tokens.next(token, number)) {
    if (number) {
      operands.push_back(std::stod(token));
      continue;
    }
    const char first = token.empty() ? ' ' : token[0];
    if (first == '/' || first == '(' || first == '<' || first == '[') continue;  // operands we do not need
    if (token == "q") {
      saved.push_back(ctm);
    } else if (token == "Q") {
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (token == "cm" && operands.size() >= 6) {
      ctm = matrix(operands) * ctm;
    } else if (token == "BT") {
      tm = tlm = QTransform();
    } else if (token == "Tf" && !operands.empty()) {
      font_size = operands.back();
    } else if (token == "TL" && !operands.empty()) {
      leading = operands.back();
    } else if (token == "Tm" && operands.size() >= 6) {
      tm = tlm = matrix(operands);
    } else if ((token == "Td" || token == "TD") && operands.size() >= 2) {
      const double tx = operands[operands.size() - 2], ty = operands.back();
      if (token == "TD") leading = -ty;
      tm = tlm = QTransform::fromTranslate(tx, ty) * tlm;
    } else if (token == "T*") {
      tm = tlm = QTransform::fromTranslate(0, -leading) * tlm;
    } else if (token == "Tj" || token == "TJ" || token == "'" || token == "\"") {
      if (token != "Tj" && token != "TJ") tm = tlm = QTransform::fromTranslate(0, -leading) * tlm;
      const QTransform m = tm * ctm;
      out.push_back({page, glyph_height(font_size, m), m.map(QPointF(0, 0))});
    }
    operands.clear();
  }
}

}  // namespace pdf_text_detail

// Every text run of the file at `path`, page by page, in stream order.
inline std::vector<PdfTextRun> pdf_text_runs(const QString& path) {
  QTemporaryDir dir;
  const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
  int code = -1;
  run_tool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, plain},
           &code);
  std::vector<PdfTextRun> out;
  if (code != 0 && code != 3) return out;  // 3: written with warnings
  const QByteArray file = file_bytes(plain);
  // qpdf's QDF form names every page's content stream in a comment.
  const QByteArray marker("%% Contents for page ");
  for (int at = file.indexOf(marker); at >= 0; at = file.indexOf(marker, at + 1)) {
    const int number_at = at + marker.size();
    const int page = file.mid(number_at, file.indexOf('\n', number_at) - number_at).trimmed().toInt();
    const int begin = file.indexOf("stream\n", at) + 7;
    const int end = file.indexOf("endstream", begin);
    if (begin < 7 || end < 0) break;
    pdf_text_detail::run_content(file.mid(begin, end - begin), page, out);
  }
  return out;
}

}  // namespace karvel::testing
