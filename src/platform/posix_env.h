// The Env of a POSIX host: the mailbox's paths found through PathLookup and
// host errors translated into failure numbers.
#pragma once

#include <memory>
#include <string>

#include "platform/host_files.h"
#include "platform/path_lookup.h"
#include "text/env.h"

namespace boardbook {

class PosixEnv final : public Env {
 public:
  // `lookup` and `openFiles`, which the run's page store shares, must
  // outlive the Env and every file it opened.
  PosixEnv(PathLookup& lookup, OpenFiles& openFiles)
      : lookup_(lookup), openFiles_(openFiles) {}
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override;
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override;
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override;

 private:
  PathLookup& lookup_;
  OpenFiles& openFiles_;
};

}  // namespace boardbook
