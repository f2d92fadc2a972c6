#pragma once
// Marks a function whose loops the compiler builds twice: four lanes wide
// (SSE2) and eight (AVX2), the second chosen when the program loads on a
// processor that has it. AVX2 brings no fused multiply-add, and every lane
// does the same IEEE operations, so both versions give the same bits.

#define HALVEX_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
