// Where the run's pages are published: one transaction per run.
//
// Every change a run makes to the pages waits in the run's batch: a new
// version committed by its handle (PageVersion::Commit), a deletion noted by
// Delete. Nothing of it is seen before the store's Commit, which the run
// calls once, after a complete walk: the new versions reach the disk first,
// then each takes its page's place in the order they were committed (the
// run commits its index page last, so that it never links a page that is
// not in place yet), then the deletions are made, and last the directories
// that changed reach the disk. A run that stops or fails before that rolls
// the batch back: every page stays exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "publish/page_version.h"
#include "text/failure.h"

namespace boardbook {

// A lock that keeps other runs out, held until it is destroyed.
class RunLock {
 public:
  virtual ~RunLock() = default;
};

// A change that the batch holds for a page.
struct PageChange {
  enum class Kind {
    kCreate,   // a new version of a page that is not there yet
    kReplace,  // a new version that replaces its page
    kDelete,   // the page goes
  };
  Kind kind;
  std::string page;  // as reports name it
};

// What the commits of a store did, for the run's figures.
struct PublicationCounts {
  std::size_t created = 0;    // new pages put in place
  std::size_t replaced = 0;   // pages replaced by a new version
  std::size_t unchanged = 0;  // versions committed that equalled their page
  std::size_t deleted = 0;
  std::uint64_t bytesWritten = 0;  // the bytes of the pages put in place
};

class PageStore {
 public:
  // Rolls back whatever was not committed.
  virtual ~PageStore() = default;

  // Takes an exclusive advisory lock on the current directory, the
  // mailbox's, without waiting for it; it must be held from before the
  // first Begin or Delete until after Commit or Rollback. Throws Failure 70
  // when another run holds it. Returns nullptr when the host cannot lock
  // the directory.
  virtual std::unique_ptr<RunLock> LockMailbox() = 0;

  // Begins a new, empty version of the page `dosPath`, unseen until the
  // store commits. A version of the same page waiting in the batch is
  // superseded by this one once it is committed. Throws Failure 55 when the
  // page is open for reading or is the page of another version begun and
  // not committed, 75 when the running user may not write it or it is no
  // regular file (a FIFO, socket or device, which is never written), and
  // 64, 76, 67, 70, 61 as the host demands.
  virtual PageVersion Begin(std::string_view dosPath) = 0;

  // Notes the page `dosPath` for deletion at the commit, in place of a
  // version of it waiting in the batch. Throws Failure when it cannot be
  // deleted (missing, a directory, access refused, 55 while a version of it
  // is begun); a page that the running user may not write, or that is no
  // regular file or link, is kept, with Failure 75. Nothing is noted then,
  // but a version of it waiting is dropped all the same.
  virtual void Delete(std::string_view dosPath) = 0;

  // Publishes the batch (see above) and empties it. Returns one Failure for
  // each page that could not take its place and kept its old content.
  virtual std::vector<Failure> Commit() = 0;

  // Drops the batch and every version begun and not committed: every page
  // stays as it was. Never fails.
  virtual void Rollback() = 0;

  // The changes waiting in the batch, in the order the commit would make
  // them.
  virtual std::vector<PageChange> Changes() const = 0;

  // What the commits so far published, and how many versions were left out
  // as equal to their pages.
  virtual PublicationCounts counts() const = 0;
};

// A store that hands every call to another one; a fault injector derives
// from it and overrides the one call it breaks.
class PageStoreWrapper : public PageStore {
 public:
  // `target` must outlive the wrapper.
  explicit PageStoreWrapper(PageStore& target) : target_(target) {}

  std::unique_ptr<RunLock> LockMailbox() override {
    return target_.LockMailbox();
  }
  PageVersion Begin(std::string_view dosPath) override {
    return target_.Begin(dosPath);
  }
  void Delete(std::string_view dosPath) override { target_.Delete(dosPath); }
  std::vector<Failure> Commit() override { return target_.Commit(); }
  void Rollback() override { target_.Rollback(); }
  std::vector<PageChange> Changes() const override {
    return target_.Changes();
  }
  PublicationCounts counts() const override { return target_.counts(); }

 private:
  PageStore& target_;
};

}  // namespace boardbook
