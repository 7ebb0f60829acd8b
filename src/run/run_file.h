// The files of the run itself, read before and during the walk: the
// settings file and the board index.
#pragma once

#include <memory>
#include <string_view>

#include "text/env.h"

namespace boardbook {

// Opens the file `dosPath` of the run for reading. Throws Failure as
// Env::OpenForReading does, and 75 when it is not a regular file: a FIFO or
// device whose writer never writes would hold the run for ever.
std::unique_ptr<ReadableFile> OpenRunFile(Env& env, std::string_view dosPath);

}  // namespace boardbook
