/*
 * Computes a planar Delaunay triangulation with Qhull's reentrant library and returns its
 * triangles as sorted index triples. qhull_delaunay shifts the points to the centre of their
 * bounding box and passes them to Qhull with the "d" command and an option string. It then keeps
 * only the lower-hull facets. A QhullRun owns the Qhull state, and a MemoryStream captures Qhull's
 * messages, so a rejection is thrown with Qhull's own text. qhull_delaunay_with_attempts calls it
 * once per entry of kQhullAttempts until one succeeds.
 */
#include "surface/qhull_delaunay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/errors.h"
#include "surface/exact_orientation.h"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace karvel {

const std::array<QString, 6> kQhullAttempts = {
    QStringLiteral("QJ"),    QStringLiteral("Qbbound-last QJ"),    QStringLiteral("QJ Pp"),
    QStringLiteral("QJ Qx"), QStringLiteral("Qbbound-last QJ Pp"), QStringLiteral("QJ Qx Qbbound-last")};

// Only the long spelling is rewritten and every other option passes through unchanged, so "QJ Qx
// Qbbound-last" becomes "QJ Qx Qbb".
QString qhull_option_text(const QString& options) {
  QString text = options;
  text.replace(QStringLiteral("Qbbound-last"), QStringLiteral("Qbb"));
  return text;
}

namespace {

// Qhull writes its messages to a FILE; this one collects them in memory.
class MemoryStream {
 public:
  // If open_memstream fails, file_ stays null: Qhull then writes to stderr through file(), and
  // text() returns an empty string.
  MemoryStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    if (file_) std::fclose(file_);
    std::free(buffer_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* file() const { return file_ ? file_ : stderr; }
  // The flush is needed before reading, because open_memstream updates buffer_ and size_ only on a
  // flush or close.
  QString text() {
    if (!file_) return {};
    std::fflush(file_);
    return QString::fromLocal8Bit(buffer_, static_cast<int>(size_)).trimmed();
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* file_ = nullptr;
};

// Owns one Qhull instance and frees all of its memory on every way out.
class QhullRun {
 public:
  explicit QhullRun(FILE* err) { qh_zero(&qh_, err); }
  ~QhullRun() {
    int curlong = 0;
    int totlong = 0;
    qh_freeqhull(&qh_, !qh_ALL);
    qh_memfreeshort(&qh_, &curlong, &totlong);
  }
  QhullRun(const QhullRun&) = delete;
  QhullRun& operator=(const QhullRun&) = delete;
  qhT* qh() { return &qh_; }

 private:
  qhT qh_;
};

// Translation changes no triangle and keeps the coordinates small. For example, x from 1000 to
// 1010 gives cx = 1005 and values from -5 to 5. The output interleaves x and y, as Qhull expects
// in two dimensions.
std::vector<coordT> centred_coordinates(const std::vector<Vec2>& coords) {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  double max_x = -min_x;
  double max_y = -min_x;
  for (const Vec2& c : coords) {
    min_x = std::min(min_x, c.x);
    max_x = std::max(max_x, c.x);
    min_y = std::min(min_y, c.y);
    max_y = std::max(max_y, c.y);
  }
  double cx = 0.5 * (min_x + max_x);
  double cy = 0.5 * (min_y + max_y);
  std::vector<coordT> out(coords.size() * 2);
  for (size_t i = 0; i < coords.size(); ++i) {
    out[2 * i] = coords[i].x - cx;
    out[2 * i + 1] = coords[i].y - cy;
  }
  return out;
}

}  // namespace

std::vector<IndexTriangle> qhull_delaunay(const std::vector<Vec2>& coords, const QString& options) {
  // Qhull crashes on a NaN or an infinity instead of rejecting it: such
  // points take no part, and the triangles keep the caller's indices.
  const auto finite = [](const Vec2& c) { return std::isfinite(c.x) && std::isfinite(c.y); };
  if (!std::all_of(coords.begin(), coords.end(), finite)) {
    std::vector<Vec2> kept;
    std::vector<int> index_of_kept;
    for (size_t i = 0; i < coords.size(); ++i) {
      if (!finite(coords[i])) continue;
      kept.push_back(coords[i]);
      index_of_kept.push_back(static_cast<int>(i));
    }
    if (kept.size() < 3) throw QhullError(QStringLiteral("fewer than 3 points with finite coordinates"));
    // The finite points take the path below. If point 1 is not finite, the kept indices are 0, 2,
    // 3, so a kept triangle {0, 1, 2} maps back to {0, 2, 3}.
    std::vector<IndexTriangle> triangles = qhull_delaunay(kept, options);
    // The map rises with the index, so each triple stays sorted.
    for (IndexTriangle& t : triangles)
      for (int& i : t) i = index_of_kept[static_cast<size_t>(i)];
    return triangles;
  }
  // Qhull needs four points for the lifted hull; three points that span a
  // triangle are their own Delaunay triangulation.
  if (coords.size() == 3 && orientation_sign(coords[0], coords[1], coords[2]) != 0) return {IndexTriangle{0, 1, 2}};
  std::vector<coordT> xy = centred_coordinates(coords);
  MemoryStream errors;
  QhullRun run(errors.file());
  qhT* qh = run.qh();
  QByteArray command = QByteArrayLiteral("qhull d ") + qhull_option_text(options).toLatin1();
  const int exit_code =
      qh_new_qhull(qh, 2, static_cast<int>(coords.size()), xy.data(), False, command.data(), nullptr, errors.file());
  // Any non-zero exit becomes a QhullError. When Qhull printed nothing, the exit code is the
  // message.
  if (exit_code != 0) {
    QString text = errors.text();
    if (text.isEmpty()) text = QStringLiteral("qhull exit code %1").arg(exit_code);
    throw QhullError(text);
  }
  std::vector<IndexTriangle> triangles;
  triangles.reserve(static_cast<size_t>(qh->num_facets));
  facetT* facet;
  // Only lower-hull facets are Delaunay triangles. Upper-Delaunay facets, non-simplicial facets
  // and any facet without exactly three vertices are dropped.
  FORALLfacets {
    if (facet->upperdelaunay || !facet->simplicial) continue;
    IndexTriangle t{};
    int k = 0;
    vertexT* vertex;
    vertexT** vertexp;
    FOREACHvertex_(facet->vertices) {
      // qh_pointid gives the point's position in the array passed to Qhull, which is also its
      // index in coords.
      if (k < 3) t[static_cast<size_t>(k)] = qh_pointid(qh, vertex->point);
      ++k;
    }
    if (k != 3) continue;
    std::sort(t.begin(), t.end());
    triangles.push_back(t);
  }
  return triangles;
}

// Only QhullError is caught. Any other exception leaves the loop and reaches the caller.
std::vector<IndexTriangle> qhull_delaunay_with_attempts(const std::vector<Vec2>& coords,
                                                        std::vector<QhullRejection>& rejections) {
  for (const QString& options : kQhullAttempts) {
    try {
      return qhull_delaunay(coords, options);
    } catch (const QhullError& e) {
      rejections.push_back({options, QString::fromStdString(e.what())});
    }
  }
  return {};
}

}  // namespace karvel
