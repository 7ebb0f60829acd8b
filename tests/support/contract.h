// The contracts of the test doubles: a caller that breaks one ends the
// process, so that neither a test nor a fuzzer can miss it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace boardbook::testing {

inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "test double misused: %s\n", what);
    std::abort();
  }
}

}  // namespace boardbook::testing
