// The Env of a POSIX host: the mailbox's paths found through PathLookup,
// host errors translated into failure numbers, pages published through
// PageDrafts. A FIFO, socket or device in a page's place is never written
// nor deleted: it is no page, and writing into it could block the run.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/page_drafts.h"
#include "platform/path_lookup.h"
#include "text/env.h"

namespace boardbook {

class PosixEnv final : public Env {
 public:
  // The lookups of the mailbox's files are checked by `guard`, when there
  // is one; it must outlive the Env.
  explicit PosixEnv(const RootGuard* guard = nullptr);
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override;
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode mode) override;
  std::unique_ptr<RunLock> LockWorkingDirectory() override;
  void Publish(std::string_view dosPath) override;
  void Discard(std::string_view dosPath) override;
  std::vector<Failure> Commit() override;
  void Delete(std::string_view dosPath) override;
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override;
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override;

 private:
  class DirectoryLock;

  // Finds the page `dosPath`, which must be a regular file or missing: a
  // directory, FIFO, socket or device there gives Failure 75.
  FoundEntry FindPage(const std::string& dosPath);
  // A file of which no version was begun, appended to where it is.
  std::unique_ptr<WritableFile> OpenForAppending(const std::string& dosPath);
  std::unique_ptr<WritableFile> BeginDraft(const std::string& dosPath);
  // The user the pages are written as, taken when the first one is begun:
  // a run started as root takes on the mailbox's account after this Env is
  // made and before it writes a page. Kept, as each of geteuid and getegid
  // is a system call: three more per board of a re-run when asked for each
  // page (17.0 calls per board entry over 5,000 boards instead of 14.0).
  const RunningUser& Running();

  PathLookup lookup_;
  // Must outlive every file the Env opened.
  OpenFiles openFiles_;
  // Discards every draft that was not published when the Env goes.
  PageDrafts drafts_;
  std::optional<RunningUser> running_;
};

}  // namespace boardbook
