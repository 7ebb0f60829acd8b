// The page store of a POSIX host: pages found through PathLookup, their new
// versions written beside them (publish/version_writer.h) and renamed over
// them at the commit. A FIFO, socket or device in a page's place is never
// written nor deleted: it is no page, and writing into it could block the
// run.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/host_files.h"
#include "platform/path_lookup.h"
#include "publish/change_batch.h"
#include "publish/page_store.h"
#include "publish/version_files.h"

namespace boardbook {

// Whether a store publishes what its batch holds.
enum class Publication {
  kPublish,
  // A dry run: the versions are written and compared as for a real run, in
  // files that never show in the tree; the commit drops the batch, and
  // nothing of the tree is changed, removed or marked.
  kDryRun,
};

class PosixPageStore final : public PageStore {
 public:
  // `lookup` and `openFiles`, shared with the run's Env, must outlive the
  // store.
  PosixPageStore(PathLookup& lookup, const OpenFiles& openFiles,
                 Publication publication = Publication::kPublish);
  ~PosixPageStore() override;
  PosixPageStore(const PosixPageStore&) = delete;
  PosixPageStore& operator=(const PosixPageStore&) = delete;

  std::unique_ptr<RunLock> LockMailbox() override;
  PageVersion Begin(std::string_view dosPath) override;
  void Delete(std::string_view dosPath) override;
  std::vector<Failure> Commit() override;
  void Rollback() override;
  std::vector<PageChange> Changes() const override;
  PublicationCounts counts() const override { return counts_; }

 private:
  class Draft;
  class MailboxLock;

  // Finds the page `dosPath`, which must be a regular file or missing: a
  // directory, FIFO, socket or device there gives Failure 75.
  FoundEntry FindPage(const std::string& dosPath);
  // True when the page of `key` (a page in any letter case when it is not
  // there yet) is the page of a draft begun and not committed or discarded.
  bool IsPageOfADraft(const PageKey& key) const;
  // Makes way for a new change of `page`, whose key is `key`, found at
  // `found`: the change waiting for it is dropped, or, when there is none
  // and an earlier run did not finish, that run's versions of it are
  // removed.
  void MakeWayFor(const PageLocation& page, const PageKey& key,
                  const FoundEntry& found);
  // Removes the file of the version `change` holds, if any; never fails.
  // False when it is there and could not be reached.
  bool RemoveVersionOf(const PendingChange& change);
  // Puts the version of `change` in its page's place; returns 0 or the
  // host's error (ENOTDIR when its directory cannot be found as it was).
  int PutInPlace(const PendingChange& change);
  // The user the pages are written as, taken when the first one is begun:
  // a run started as root takes on the mailbox's account after the store
  // is made and before it writes a page. Kept, as each of geteuid and
  // getegid is a system call (three more per board of a re-run when asked
  // for each page: bench "system calls per board").
  const RunningUser& Running();
  // Clears the run's mark when no version of this run or of the one before
  // can be left behind.
  void ClearMark(bool everyDirectoryVisited);

  PathLookup& lookup_;
  const OpenFiles& openFiles_;
  VersionFiles files_;
  ChangeBatch batch_;
  // The drafts begun and not yet committed or discarded.
  std::set<Draft*> drafts_;
  // A version of this run that the commit or the rollback could not remove.
  bool versionLeftBehind_ = false;
  std::optional<RunningUser> running_;
  PublicationCounts counts_;
};

}  // namespace boardbook
