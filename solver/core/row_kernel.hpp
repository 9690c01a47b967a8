#pragma once
// KES_ROW_KERNEL marks a kernel over one row of cells or faces (a loop over i, unit stride, on
// restrict parameters). On x86-64 with GCC the kernel is compiled three times, for the baseline
// instruction set, for AVX2 and for x86-64-v4 (AVX-512), and the program picks at start-up the
// widest copy that the processor runs: four or eight doubles per instruction in the vectorised
// loops instead of two.
//
// Every copy computes the same bits: their loops apply the same IEEE operations (add, multiply,
// divide, square root, compare) to each element in the same order. AVX2 brings no fused
// multiply-add (that is FMA, a separate extension); x86-64-v4 has FMA, but -ffp-contract=off
// keeps every product and sum a rounding of its own; division and square root are correctly
// rounded at every width; and nothing is reassociated (no fast-math): vectorising an elementwise
// loop only computes several elements at once.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(KES_NO_ROW_KERNEL_CLONES)
#define KES_ROW_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define KES_ROW_KERNEL
#endif
