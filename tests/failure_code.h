// The failure number that an action throws, for tests.
#pragma once

#include <functional>

#include "text/failure.h"

namespace boardbook::testing {

// Runs `action` and returns the number of the Failure it throws, or 0 when
// it throws none.
inline int FailureCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.code();
  }
  return 0;
}

}  // namespace boardbook::testing
