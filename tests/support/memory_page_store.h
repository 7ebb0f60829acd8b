// The page store of a MemoryEnv, for tests, fuzz targets and benchmarks of
// the parts that publish pages.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "publish/page_store.h"
#include "support/memory_env.h"
#include "text/failure.h"

namespace boardbook::testing {

// Pages are the files of a MemoryEnv, by their exact path. The store keeps
// the promises that the converter relies on: failure 55 for a page open
// for reading or begun through another version, 75 for a read-only page, a
// version unseen in the files until the commit, never committed when a
// write to it failed, left alone when it equals the page, and superseded
// by a later change of its page; appending from a Ctrl-Z in the last 128
// bytes; failure 70 for a second lock. It logs what its commits do.
class MemoryPageStore final : public PageStore {
 public:
  // `env` must outlive the store.
  explicit MemoryPageStore(MemoryEnv& env) : env_(env) {}
  // Aborts when a version begun is still open: it would outlive the store.
  ~MemoryPageStore() override;
  MemoryPageStore(const MemoryPageStore&) = delete;
  MemoryPageStore& operator=(const MemoryPageStore&) = delete;

  // Writes to versions of these pages fail with the given number; the
  // bytes are lost.
  std::map<std::string, FailureNumber, std::less<>> failingWrites;

  // Pages that may be neither written nor deleted (failure 75).
  std::set<std::string, std::less<>> readOnly;

  // Pages whose new versions cannot take their places at the commit: they
  // keep their content, and Commit returns a failure 61 for each.
  std::set<std::string, std::less<>> failingCommits;

  // What the commits did to the files, in order: "replace PATH" when a
  // new version took PATH's place, "keep PATH" when it could not, "delete
  // PATH" when the page went.
  const std::vector<std::string>& log() const { return log_; }

  // The changes waiting for the commit, in the order they were made, in
  // the form of the log ("replace PATH", "delete PATH").
  std::vector<std::string> waiting() const;

  // The versions begun and not yet committed or discarded, with what they
  // hold so far.
  std::map<std::string, std::string> drafts() const;

  std::unique_ptr<RunLock> LockMailbox() override;
  PageVersion Begin(std::string_view dosPath) override;
  // Throws Failure 53 for a missing page, 55 for one of a version begun
  // and 75 for a read-only one.
  void Delete(std::string_view dosPath) override;
  std::vector<Failure> Commit() override;
  void Rollback() override;
  std::vector<PageChange> Changes() const override;
  PublicationCounts counts() const override { return counts_; }

 private:
  class Draft;
  class Lock;
  class Stream;
  struct DraftState;
  struct Change {
    std::string path;
    PageChange::Kind kind;
    std::string bytes;  // of a new version
  };

  // Takes the change waiting for `path` out of the batch, if there is one.
  void DropWaiting(std::string_view path);

  MemoryEnv& env_;
  std::map<std::string, std::shared_ptr<DraftState>, std::less<>> drafts_;
  std::vector<Change> batch_;
  std::vector<std::string> log_;
  PublicationCounts counts_;
  bool locked_ = false;
};

}  // namespace boardbook::testing
