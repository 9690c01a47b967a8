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
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(KES_NO_ROW_KERNEL_CLONES)
#define KES_ROW_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define KES_ROW_KERNEL
#endif
