/*
 * Opens the file first and then asks the open file for its kind, so that the test concerns the
 * very file the caller reads.
 */
#include "run/run_file.h"

#include "text/failure.h"

namespace boardbook {

std::unique_ptr<ReadableFile> OpenRunFile(Env& env, std::string_view dosPath) {
  std::unique_ptr<ReadableFile> file = env.OpenForReading(dosPath);
  if (!file->IsRegular()) {
    throw Failure(FailureNumber::kAccessDenied,
                  file->name() + " is not a regular file: a FIFO or device " +
                      "could keep the run waiting for ever");
  }
  return file;
}

}  // namespace boardbook
