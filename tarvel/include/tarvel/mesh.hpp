#pragma once
// The arrays that the grid generator's main program owns and lends to every step: the volume mesh
// over (0..im, 0..jm) and the per-line data of transfinite interpolation over i = 0..im.
#include <cstddef>
#include <vector>

namespace kes::tarvel {

// Node coordinates of the volume mesh, i = 0..im fastest, then j = 0..jm. The generator works in
// its own x-y plane; z is a third coordinate carried by the smoothing steps and never written.
struct Mesh {
  int im = 0;
  int jm = 0;
  std::vector<double> x, y, z;

  Mesh() = default;
  Mesh(int im_, int jm_)
      : im(im_), jm(jm_),
        x(size(im_, jm_), 0.0), y(size(im_, jm_), 0.0), z(size(im_, jm_), 0.0) {}

  static std::size_t size(int im_, int jm_) {
    return static_cast<std::size_t>(im_ + 1) * static_cast<std::size_t>(jm_ + 1);
  }
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(im + 1) * static_cast<std::size_t>(j);
  }
  double& X(int i, int j) { return x[at(i, j)]; }
  double& Y(int i, int j) { return y[at(i, j)]; }
  double& Z(int i, int j) { return z[at(i, j)]; }
  double X(int i, int j) const { return x[at(i, j)]; }
  double Y(int i, int j) const { return y[at(i, j)]; }
  double Z(int i, int j) const { return z[at(i, j)]; }
};

// One curve of points i = 0..im with three components.
struct EdgeLine {
  std::vector<double> x, y, z;
  EdgeLine() = default;
  explicit EdgeLine(int im) : x(im + 1, 0.0), y(im + 1, 0.0), z(im + 1, 0.0) {}
};

// Per-line data of the transfinite interpolation (C-mesh and nozzle): the two edges, the two
// control points of every line, the edge normals (work) and the stretching of every line.
struct TfiLineData {
  EdgeLine inner_edge, outer_edge;
  EdgeLine inner_control, outer_control;
  EdgeLine inner_normal, outer_normal;
  std::vector<double> line_stretching;

  TfiLineData() = default;
  explicit TfiLineData(int im)
      : inner_edge(im), outer_edge(im), inner_control(im), outer_control(im),
        inner_normal(im), outer_normal(im), line_stretching(im + 1, 0.0) {}
};

}  // namespace kes::tarvel
