#pragma once
// The one wall-value formula of the solver: the value of a cell quantity on a wall face from its
// values in the three cells next to the face. The wall loads, the load files, the central
// scheme's wall faces and the upwind schemes' wall faces all take their wall values from here.
namespace kes::solver {

// q1, q2, q3: the values in cells 1, 2, 3 counted inward from the face; d the distance from
// cell 1's centre to the face; g12, g23 the inverse centre spacings between cells 1-2 and 2-3;
// order the WallPressureType code: 0 "1ST" q1, 1 "2ND2" the line through cells 1 and 2, 2 "2ND3"
// the tangent at cell 1 of the parabola through the three cells, 3 "3RD" that parabola's value
// at the wall. Any other code (4 "PGRAD") gives 0. Orders 0 and 1 read neither q3 nor g23.
inline double extrapolate_wall_pressure(double q1, double q2, double q3, double d, double g12,
                                        double g23, int order) {
  switch (order) {
    case 0:
      return q1;
    case 1:
      return q1 - d * g12 * (q2 - q1);
    case 2:
    case 3: {
      // Cells at 0, h12 and h12 + h23 along the normal, the wall at -d: the parabola through the
      // three values has slope s at cell 1 and second derivative c.
      const double h12 = 1.0 / g12, h23 = 1.0 / g23;
      const double den = h12 * h23 * (h12 + h23);
      const double slope =
          (((2.0 * h12 + h23) * h23 + h12 * h12) * q2 - (2.0 * h12 + h23) * h23 * q1 -
           h12 * h12 * q3) /
          den;
      if (order == 2) return q1 - d * slope;
      const double curvature = 2.0 * (h12 * q3 + h23 * q1 - (h12 + h23) * q2) / den;
      return q1 - d * slope + 0.5 * d * d * curvature;
    }
    default:
      return 0.0;
  }
}

}  // namespace kes::solver
