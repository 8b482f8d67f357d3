// vector_code.h - a mark for the few loops that pass over every byte of a large file
// (the scan and the rewrite of a databank): on x86-64 such a function is built twice,
// for the baseline the build assumes and for AVX2, and the first call takes the one the
// processor can run. Its results are the same either way; only the vector width differs.
// Where the compiler or the system cannot choose at run time, the mark is empty.
#pragma once

#include <cstddef>  // defines __GLIBC__ where the C library is glibc

#if defined(__x86_64__) && defined(__GLIBC__) && (defined(__GNUC__) || defined(__clang__))
#define KORVAN_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KORVAN_WIDE_VECTORS
#endif
