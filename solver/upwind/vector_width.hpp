#pragma once
// Wider vectors for the loops of the upwind residual where the processor has them. The loops over
// the faces and cells of a row are compiled twice, for the baseline instruction set and for AVX2,
// and the AVX2 copy runs where the processor and the operating system support it. Both copies
// form the same operations in the same order on each face or cell, element by element: division
// and square root are correctly rounded in both and nothing is contracted into a multiply-add
// (-ffp-contract=off), so both give the same results bit for bit.
#if defined(__GNUC__) && defined(__x86_64__)
#define KES_UPWIND_HAVE_WIDE 1
#define KES_UPWIND_WIDE __attribute__((target("avx2")))
#else
#define KES_UPWIND_HAVE_WIDE 0
#define KES_UPWIND_WIDE
#endif

namespace kes::solver::upwind {

// True where the processor runs the AVX2 copies of the loops.
bool wide_vectors_available();

// The copy a call runs: the wide one where `wanted` and the processor allow.
inline bool use_wide_vectors(bool wanted) { return wanted && wide_vectors_available(); }

}  // namespace kes::solver::upwind
