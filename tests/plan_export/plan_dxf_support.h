#pragma once
// Writing a plan drawing into memory and reading its entities back, for the
// plan DXF tests.
#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "plan_export/plan_dxf.h"
#include "project_io/dxf_reader.h"

namespace karvel::testing {

inline std::string plan_text(const PlanModel& model, DxfVersion version = DxfVersion::r2010,
                             const PlanDxfOptions& options = {}) {
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  write_plan_dxf(model, device, version, options);
  return bytes.toStdString();
}

// The SHA-256 of a drawing's bytes in hex, for the checks that a change of
// speed left every byte where it was.
inline std::string sha256_hex(std::string_view bytes) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  constexpr std::size_t kPiece = std::size_t{1} << 30;  // what one call takes
  for (std::size_t at = 0; at < bytes.size(); at += kPiece)
    hash.addData(bytes.data() + at, static_cast<int>(std::min(kPiece, bytes.size() - at)));
  return hash.result().toHex().toStdString();
}

inline std::string value_of(const DxfEntity& e, int code) {
  for (const DxfTag& t : e.tags)
    if (t.code == code) return std::string(t.value);
  return {};
}

// The model-space entities of one layer (and type, when given).
inline std::vector<const DxfEntity*> on_layer(const DxfDrawing& d, const std::string& layer,
                                              std::string_view type = {}) {
  std::vector<const DxfEntity*> out;
  for (const DxfEntity* e : d.model_space())
    if (e->layer() == layer && (type.empty() || e->type == type)) out.push_back(e);
  return out;
}

// The boundary paths of a HATCH, each as its vertices.
inline std::vector<Polyline> hatch_paths(const DxfEntity& e) {
  std::vector<Polyline> paths;
  std::size_t left = 0;
  for (std::size_t i = 0; i < e.tags.size(); ++i) {
    const DxfTag& t = e.tags[i];
    if (t.code == 93) {
      paths.emplace_back();
      left = std::stoul(std::string(t.value));
    } else if (t.code == 10 && left > 0 && i + 1 < e.tags.size()) {
      paths.back().push_back({std::stod(std::string(t.value)), std::stod(std::string(e.tags[i + 1].value))});
      --left;
    }
  }
  return paths;
}

}  // namespace karvel::testing
