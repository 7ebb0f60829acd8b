// The Env of a POSIX host: the mailbox's paths found through PathLookup,
// host errors translated into failure numbers, pages published by renaming.
//
// A new version of a page is the file ".NAME.boardbook2html-new" beside the
// page NAME (a name that no mailbox file can have), created for the run
// alone, with the old page's permission bits (and, for root, its owner); it
// is renamed over NAME when it is published. A run that is killed leaves at
// most these files, and the next run that writes the page removes its one.
// A device or FIFO in a page's place is written in place, as it has no
// content to replace.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/path_lookup.h"
#include "text/env.h"

namespace boardbook {

class PosixEnv final : public Env {
 public:
  PosixEnv();
  // Discards every version of a page that was not published.
  ~PosixEnv() override;
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override;
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode mode) override;
  void Publish(std::string_view dosPath) override;
  void Delete(std::string_view dosPath) override;
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override;
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override;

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

  // A version of a page that is being written; shared with its stream.
  struct Draft;

 private:
  std::unique_ptr<WritableFile> OpenInPlace(const std::string& dosPath,
                                            WriteMode mode);
  std::unique_ptr<WritableFile> BeginDraft(const std::string& dosPath);
  std::unique_ptr<WritableFile> ReopenDraft(
      const std::shared_ptr<Draft>& draft);
  // The directory that holds `draft`, or nothing when it cannot be found
  // as it was. Requires the draft's file open.
  DirectoryRef DirectoryOf(const Draft& draft);
  // Closes `draft` and removes its file; never fails.
  void Discard(Draft& draft);

  PathLookup lookup_;
  OpenFiles openFiles_;
  // The versions begun and not yet published, by the path they were begun
  // for.
  std::map<std::string, std::shared_ptr<Draft>, std::less<>> drafts_;
  const mode_t umask_;
  const uid_t euid_;
  const gid_t egid_;
};

}  // namespace boardbook
