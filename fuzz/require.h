#pragma once
// A broken property ends the run the way a sanitizer finding does, so
// libFuzzer keeps the input that broke it.

#include <cstdlib>

namespace fuzzing {

inline void require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace fuzzing
