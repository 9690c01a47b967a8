#pragma once
// A small three-component vector for the geometry kernels.
#include <cmath>

#include "solver/core/fields.hpp"
#include "solver/core/index.hpp"

namespace kes::solver::geometry {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, const Vec3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// The point stored at flat index n of a coordinate triple.
inline Vec3 load(const NodeCoordinates& c, Index n) { return {c.x[n], c.y[n], c.z[n]}; }
inline void store(NodeCoordinates& c, Index n, const Vec3& v) {
  c.x[n] = v.x;
  c.y[n] = v.y;
  c.z[n] = v.z;
}

}  // namespace kes::solver::geometry
