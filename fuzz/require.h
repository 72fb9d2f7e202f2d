#pragma once
// The fuzz targets' check: a broken promise stops the run with its text, and libFuzzer keeps the
// input that broke it.

#include <cstdio>
#include <cstdlib>

namespace nurvo::fuzz {

inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

}  // namespace nurvo::fuzz
