// The Env of a POSIX host: the mailbox's paths found through PathLookup,
// host errors translated into failure numbers.
#pragma once

#include <sys/types.h>

#include <map>
#include <utility>

#include "text/env.h"
#include "platform/path_lookup.h"

namespace boardbook {

class PosixEnv final : public Env {
 public:
  PosixEnv() = default;
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override;
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode mode) override;
  void Delete(std::string_view dosPath) override;
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override;

  // The files of this Env that are open now, by device and inode, so that a
  // file is never opened for writing while it is open on another stream.
  // Must outlive every file the Env opened.
  class OpenFiles {
   public:
    using Identity = std::pair<dev_t, ino_t>;
    void Add(Identity identity) { ++counts_[identity]; }
    void Remove(Identity identity);
    bool Contains(Identity identity) const { return counts_.count(identity); }

   private:
    std::map<Identity, int> counts_;
  };

 private:
  PathLookup lookup_;
  OpenFiles openFiles_;
};

}  // namespace boardbook
