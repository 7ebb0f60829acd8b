// The invariant check of the fuzz targets: a broken invariant names itself
// on standard error and aborts, which the fuzzer records as a crash together
// with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace boardbook::fuzz {

[[noreturn]] inline void InvariantBroken(const char* file, int line,
                                         const char* condition) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace boardbook::fuzz

#define FUZZ_CHECK(condition)                                              \
  ((condition) ? static_cast<void>(0)                                      \
               : ::boardbook::fuzz::InvariantBroken(__FILE__, __LINE__,    \
                                                    #condition))
