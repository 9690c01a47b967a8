#pragma once
// Working arrays of the post-processor. Every block owns its own arrays, indexed (i, j, k) from 0:
// node n of the block file (counted from 1) is stored at n-1, interior cell c lies between nodes
// c-1 and c, and 0 and N (N the node count) are the single ghost layer beyond the low and the
// high face. One array therefore spans 0 .. N in every direction, for nodes and cells alike.
#include <cassert>
#include <cstddef>
#include <vector>

namespace kes::post {

// Node counts of one block (IMAX, JMAX, KMAX).
struct BlockDims {
  int imax = 0;
  int jmax = 0;
  int kmax = 0;
};

// One real per cell (or node) of a block, ghost layer included; value-initialised to zero.
class BlockArray {
 public:
  BlockArray() = default;
  explicit BlockArray(const BlockDims& d)
      : ni_(d.imax + 1), nj_(d.jmax + 1), nk_(d.kmax + 1),
        data_(static_cast<std::size_t>(ni_) * nj_ * nk_, 0.0) {}

  double& operator()(int i, int j, int k) { return data_[index(i, j, k)]; }
  double operator()(int i, int j, int k) const { return data_[index(i, j, k)]; }

  int ni() const { return ni_; }
  int nj() const { return nj_; }
  int nk() const { return nk_; }
  bool contains(int i, int j, int k) const {
    return i >= 0 && i < ni_ && j >= 0 && j < nj_ && k >= 0 && k < nk_;
  }
  void fill(double v) { data_.assign(data_.size(), v); }

 private:
  std::size_t index(int i, int j, int k) const {
    assert(contains(i, j, k));
    return static_cast<std::size_t>(i) +
           static_cast<std::size_t>(ni_) * (static_cast<std::size_t>(j) +
                                            static_cast<std::size_t>(nj_) * static_cast<std::size_t>(k));
  }
  int ni_ = 0, nj_ = 0, nk_ = 0;
  std::vector<double> data_;
};

// Node coordinates of one block (`BlockNodeCoordinates`).
struct BlockNodes {
  BlockArray x, y, z;
  BlockNodes() = default;
  explicit BlockNodes(const BlockDims& d) : x(d), y(d), z(d) {}
};

// Cell values of one block (`BlockCellFields`): the flow state, the volume and the two vortex
// measures. Ghost cells start at zero, so a ghost that no rule fills averages in a defined value.
struct BlockCells {
  BlockArray vol;
  BlockArray rho, mx, my, mz, e, p, mut;  // flow state
  BlockArray vort, lambda2;               // derived
  BlockCells() = default;
  explicit BlockCells(const BlockDims& d)
      : vol(d), rho(d), mx(d), my(d), mz(d), e(d), p(d), mut(d), vort(d), lambda2(d) {}
};

// Area, unit normal and centre of one family of cell faces; face (i, j, k) is the low face of
// cell (i, j, k) in the family's direction.
struct FaceFamily {
  BlockArray area, nx, ny, nz, cx, cy, cz;
  FaceFamily() = default;
  explicit FaceFamily(const BlockDims& d) : area(d), nx(d), ny(d), nz(d), cx(d), cy(d), cz(d) {}
};

// `BlockCellGeometry` of the block in hand.
struct CellGeometry {
  BlockArray xc, yc, zc;
  FaceFamily fi, fj, fk;
  CellGeometry() = default;
  explicit CellGeometry(const BlockDims& d) : xc(d), yc(d), zc(d), fi(d), fj(d), fk(d) {}
};

// `PostNodeFields`: the averaged node state of the block being written.
struct NodeFields {
  BlockArray p, rho, mx, my, mz, vort, lambda2, mut;
  NodeFields() = default;
  explicit NodeFields(const BlockDims& d)
      : p(d), rho(d), mx(d), my(d), mz(d), vort(d), lambda2(d), mut(d) {}
};

// `DerivedNodeFields`: Cp, Mach number and entropy measure of the block being written.
struct DerivedFields {
  BlockArray cp, mach, ent;
  DerivedFields() = default;
  explicit DerivedFields(const BlockDims& d) : cp(d), mach(d), ent(d) {}
};

}  // namespace kes::post
