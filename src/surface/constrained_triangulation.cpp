// The only translation unit that includes CGAL: its templates are heavy to
// compile, and nothing else needs them.
#include "surface/constrained_triangulation.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>

#include <deque>

#include "core/point_numbers.h"

namespace karvel {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// Vertices the triangulation adds where constraints cross keep index -1.
struct VertexInfo {
  int index = -1;
};
// Faces reached from outside without crossing a constraint.
struct FaceInfo {
  bool outside = false;
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using ConstrainedFaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using FaceBase = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel, ConstrainedFaceBase>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Exact predicates, and crossing constraints allowed (they meet at a new vertex).
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using CgalPoint = Kernel::Point_2;

void build(Cdt& cdt, const std::vector<Vec2>& vertices, const std::vector<VertexPair>& segments,
           const std::vector<int>* numbers = nullptr) {
  std::vector<CgalPoint> points;
  large_reserve(points, vertices.size());
  for (const Vec2& v : vertices) points.emplace_back(v.x, v.y);

  // Spatially sorted insertion with a hint: each point is located from its
  // predecessor's face, which keeps the insertion near linear.
  std::vector<std::size_t> order;
  large_assign(order, points.size(), std::size_t{0});
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  using Map = CGAL::Pointer_property_map<CgalPoint>::type;
  using SortTraits = CGAL::Spatial_sort_traits_adapter_2<Kernel, Map>;
  CGAL::spatial_sort(order.begin(), order.end(), SortTraits(CGAL::make_property_map(points)));

  std::vector<Cdt::Vertex_handle> handles;
  large_assign(handles, points.size(), Cdt::Vertex_handle());
  Cdt::Face_handle hint;
  for (std::size_t i : order) {
    Cdt::Vertex_handle v = cdt.insert(points[i], hint);
    v->info().index = numbers ? (*numbers)[i] : static_cast<int>(i);
    handles[i] = v;
    hint = v->face();
  }
  for (const VertexPair& s : segments) {
    if (s.first == s.second) continue;
    cdt.insert_constraint(handles[static_cast<std::size_t>(s.first)], handles[static_cast<std::size_t>(s.second)]);
  }
}

// Flood from the infinite face across edges that are not constraints; what
// the flood reaches lies outside every region the segments enclose.
void mark_outside(Cdt& cdt) {
  std::deque<Cdt::Face_handle> queue;
  cdt.infinite_face()->info().outside = true;
  queue.push_back(cdt.infinite_face());
  while (!queue.empty()) {
    Cdt::Face_handle f = queue.front();
    queue.pop_front();
    for (int k = 0; k < 3; ++k) {
      Cdt::Face_handle n = f->neighbor(k);
      if (n->info().outside || cdt.is_constrained(Cdt::Edge(f, k))) continue;
      n->info().outside = true;
      queue.push_back(n);
    }
  }
}

}  // namespace

std::vector<IndexTriangle> constrained_triangulation(const std::vector<Vec2>& vertices,
                                                     const std::vector<VertexPair>& segments, Faces faces,
                                                     const std::vector<int>* numbers) {
  Cdt cdt;
  build(cdt, vertices, segments, numbers);
  std::vector<IndexTriangle> triangles;
  if (cdt.dimension() < 2) return triangles;
  if (faces == Faces::enclosed) mark_outside(cdt);
  large_reserve(triangles, cdt.number_of_faces());
  // The faces lie in the container's order, their corners wherever the
  // insertion put them: the corners of a face a few steps ahead are asked
  // for early, so that their loads overlap.
  constexpr int kAhead = 8;
  auto ahead = cdt.finite_faces_begin();
  for (int k = 0; k < kAhead && ahead != cdt.finite_faces_end(); ++k) ++ahead;
  for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
    if (ahead != cdt.finite_faces_end()) {
      for (int k = 0; k < 3; ++k) __builtin_prefetch(&ahead->vertex(k)->info());
      ++ahead;
    }
    if (f->info().outside) continue;
    const IndexTriangle t{f->vertex(0)->info().index, f->vertex(1)->info().index, f->vertex(2)->info().index};
    if (t[0] < 0 || t[1] < 0 || t[2] < 0) continue;
    triangles.push_back(t);
  }
  return triangles;
}

std::size_t bare_constrained_triangulation(const std::vector<Vec2>& vertices, const std::vector<VertexPair>& segments) {
  Cdt cdt;
  build(cdt, vertices, segments);
  return cdt.number_of_faces();
}

}  // namespace karvel
