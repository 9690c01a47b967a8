#pragma once
// KES_ROW_KERNEL marks a kernel over one row of cells or faces (a loop over i, unit stride, on
// restrict parameters). On x86-64 with GCC the kernel is compiled twice, for the baseline
// instruction set and for AVX2, and the program picks the AVX2 copy at start-up where the
// processor has it: twice the doubles per instruction in the vectorised loops.
//
// Both copies compute the same bits: their loops apply the same IEEE operations (add, multiply,
// divide, square root, compare) to each element in the same order. AVX2 brings no fused
// multiply-add (that is FMA, a separate extension), -ffp-contract=off forbids contraction anyway,
// and nothing is reassociated (no fast-math): vectorising an elementwise loop only computes
// several elements at once.
//
// KES_WIDE_ROW_KERNEL adds a third copy for x86-64-v4 (AVX-512), eight doubles per instruction,
// for the kernels whose loops are bound by their arithmetic (divisions, square roots and long
// chains of products on every face, such as the upwind face fluxes and limiters) rather than by
// memory. The same holds there: x86-64-v4 has FMA, but -ffp-contract=off keeps every product and
// sum a separate rounding, and division and square root are correctly rounded at every width.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(KES_NO_ROW_KERNEL_CLONES)
#define KES_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#define KES_WIDE_ROW_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define KES_ROW_KERNEL
#define KES_WIDE_ROW_KERNEL
#endif
