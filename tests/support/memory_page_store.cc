/*
 * Collects page changes in a batch and applies them to the files of an Env at the store's Commit.
 * Begin registers a draft, its streams fill the draft's bytes, and the draft's own Commit moves
 * them into the batch; Delete adds a deletion there directly. The draft, its streams and the
 * store's `drafts_` share one DraftState, through which a rollback or a failed write becomes known
 * to the others. Each draft must be destroyed before the store.
 */
#include "support/memory_page_store.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "support/contract.h"
#include "text/end_mark.h"

namespace boardbook::testing {

struct MemoryPageStore::DraftState {
  std::string path;
  std::string bytes;
  std::size_t position = 0;
  bool streamOpen = false;
  // Set by Rollback or by the draft's destructor. The state outlives both for as long as a stream
  // holds it, so a late write meets an exception and not freed memory.
  bool discarded = false;
  // Stays set once a write has failed, even if later writes succeed, because the version then
  // lacks bytes.
  std::optional<FailureNumber> failed;
};

// Writes into a draft's bytes from its position on, over what is there
// and beyond; the version is never shortened.
class MemoryPageStore::Stream final : public WritableFile {
 public:
  Stream(std::shared_ptr<DraftState> state,
              const std::map<std::string, FailureNumber, std::less<>>& failing)
      : state_(std::move(state)), failing_(failing) {
    state_->streamOpen = true;
  }
  ~Stream() override { state_->streamOpen = false; }

  void Write(const char* data, std::size_t length) override {
    Require(state_->streamOpen, "a write after closing");
    if (state_->discarded) {
      throw Failure(FailureNumber::kAccessDenied, "discarded: " + state_->path);
    }
    const auto failing = failing_.find(state_->path);
    if (failing != failing_.end()) {
      state_->failed = failing->second;
      throw Failure(failing->second, "cannot write " + state_->path);
    }
    if (length == 0) return;  // an empty write may carry no pointer
    std::string& bytes = state_->bytes;
    if (bytes.size() < state_->position + length) {
      bytes.resize(state_->position + length);
    }
    std::memcpy(bytes.data() + state_->position, data, length);
    state_->position += length;
  }

  void Close() override {
    Require(state_->streamOpen, "a stream closed twice");
    state_->streamOpen = false;
  }

 private:
  std::shared_ptr<DraftState> state_;
  // Looked up anew at each write, so a test can make writes start or stop failing while the stream
  // is open.
  const std::map<std::string, FailureNumber, std::less<>>& failing_;
};

class MemoryPageStore::Draft final : public PageDraft {
 public:
  Draft(MemoryPageStore& store, std::shared_ptr<DraftState> state)
      : store_(store), state_(std::move(state)) {}
  // Runs after a commit as well as after an abandoned version; only then can the path be begun
  // again or deleted.
  ~Draft() override {
    state_->discarded = true;
    store_.drafts_.erase(state_->path);
  }

  std::unique_ptr<WritableFile> OpenStream(StreamStart start) override {
    if (state_->streamOpen) {
      throw Failure(FailureNumber::kFileAlreadyOpen,
                    "already open: " + state_->path);
    }
    const std::string& bytes = state_->bytes;
    if (start == StreamStart::kBeginning) {
      // Rewinds without clearing: after 10 bytes, a new stream that writes 4 leaves the last 6 as
      // they were.
      state_->position = 0;
    } else {
      const std::size_t from =
          bytes.size() > kEndMarkWindow ? bytes.size() - kEndMarkWindow : 0;
      state_->position =
          from + AppendOffsetInTail(std::string_view(bytes).substr(from));
    }
    return std::make_unique<Stream>(state_, store_.failingWrites);
  }

  void Commit() override {
    Require(!state_->discarded, "a version committed after a rollback");
    Require(!state_->streamOpen, "a version committed while it is open");
    if (state_->failed) {
      throw Failure(*state_->failed, "not written whole: " + state_->path);
    }
    const auto page = store_.env_.files.find(state_->path);
    const bool exists = page != store_.env_.files.end();
    if (exists && page->second == state_->bytes) {
      ++store_.counts_.unchanged;
      return;
    }
    // The bytes are moved out, so the draft is spent after this. Whether the page counts as
    // created or replaced is settled here, not when the batch is applied.
    store_.batch_.push_back(
        {state_->path,
         exists ? PageChange::Kind::kReplace : PageChange::Kind::kCreate,
         std::move(state_->bytes)});
  }

  bool WriteFailed() const override { return state_->failed.has_value(); }

 private:
  MemoryPageStore& store_;
  std::shared_ptr<DraftState> state_;
};

class MemoryPageStore::Lock final : public RunLock {
 public:
  explicit Lock(MemoryPageStore& store) : store_(store) {
    store_.locked_ = true;
  }
  ~Lock() override { store_.locked_ = false; }

 private:
  MemoryPageStore& store_;
};

MemoryPageStore::~MemoryPageStore() {
  Require(drafts_.empty(), "the store destroyed while a version is begun");
}

std::vector<std::string> MemoryPageStore::waiting() const {
  std::vector<std::string> changes;
  for (const Change& change : batch_) {
    // A page to be created is listed as "replace" too. The order is that of the batch, whereas
    // Changes puts deletions last.
    changes.push_back(
        (change.kind == PageChange::Kind::kDelete ? "delete " : "replace ") +
        change.path);
  }
  return changes;
}

std::map<std::string, std::string> MemoryPageStore::drafts() const {
  std::map<std::string, std::string> bytes;
  for (const auto& [path, state] : drafts_) bytes[path] = state->bytes;
  return bytes;
}

std::unique_ptr<RunLock> MemoryPageStore::LockMailbox() {
  if (locked_) {
    throw Failure(FailureNumber::kSharingViolation,
                  "the working directory is locked");
  }
  return std::make_unique<Lock>(*this);
}

void MemoryPageStore::DropWaiting(std::string_view path) {
  std::erase_if(batch_,
                [path](const Change& change) { return change.path == path; });
}

PageVersion MemoryPageStore::Begin(std::string_view dosPath) {
  const std::string path(dosPath);
  if (env_.IsOpen(path) || drafts_.count(path) > 0) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  "file already open: " + path);
  }
  if (readOnly.count(path) > 0) {
    throw Failure(FailureNumber::kAccessDenied, "read-only: " + path);
  }
  // A refused Begin leaves the waiting change alone, but one that succeeds drops it for good: it
  // does not come back if the new version is abandoned.
  DropWaiting(path);
  auto state = std::make_shared<DraftState>();
  state->path = path;
  drafts_[path] = state;
  return PageVersion(std::make_unique<Draft>(*this, std::move(state)));
}

void MemoryPageStore::Delete(std::string_view dosPath) {
  const std::string path(dosPath);
  if (drafts_.count(path) > 0) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  "file already open: " + path);
  }
  // Dropping comes before the lookup, so a page that was only waiting to be created loses that
  // change and is then reported as not found. Deleting a page twice leaves a single deletion in
  // the batch.
  DropWaiting(path);
  if (env_.files.count(path) == 0) {
    throw Failure(FailureNumber::kFileNotFound, "file not found: " + path);
  }
  if (readOnly.count(path) > 0) {
    throw Failure(FailureNumber::kAccessDenied, "cannot delete " + path);
  }
  batch_.push_back({path, PageChange::Kind::kDelete, {}});
}

std::vector<Failure> MemoryPageStore::Commit() {
  std::vector<Failure> failures;
  // Takes two passes. With a batch of create A, delete B and replace C, where C is set to fail, A
  // is put in place, C keeps its content and B is not deleted; one failure is returned. The batch
  // is emptied all the same, so C and the deletion of B have to be asked for again.
  for (Change& change : batch_) {
    if (change.kind == PageChange::Kind::kDelete) continue;
    if (failingCommits.count(change.path) > 0) {
      failures.emplace_back(FailureNumber::kDiskFull,
                            "cannot publish " + change.path);
      log_.push_back("keep " + change.path);
      continue;
    }
    ++(change.kind == PageChange::Kind::kCreate ? counts_.created
                                                : counts_.replaced);
    // Must come before the move, after which the size of the string can no longer be relied on.
    counts_.bytesWritten += change.bytes.size();
    env_.files[change.path] = std::move(change.bytes);
    log_.push_back("replace " + change.path);
  }
  // The dropped pages go once every page that linked them is in place.
  if (failures.empty()) {
    for (const Change& change : batch_) {
      if (change.kind != PageChange::Kind::kDelete) continue;
      env_.files.erase(change.path);
      ++counts_.deleted;
      log_.push_back("delete " + change.path);
    }
  }
  batch_.clear();
  return failures;
}

std::vector<PageChange> MemoryPageStore::Changes() const {
  std::vector<PageChange> changes;
  // Lists the changes in the order in which Commit applies them: a batch of delete A, create B
  // gives B, then A.
  for (const bool deletions : {false, true}) {
    for (const Change& change : batch_) {
      if ((change.kind == PageChange::Kind::kDelete) == deletions) {
        changes.push_back({change.kind, change.path});
      }
    }
  }
  return changes;
}

void MemoryPageStore::Rollback() {
  // The drafts are marked but stay registered until their owners destroy them, so Begin refuses
  // these paths until then. Pages that an earlier Commit put in place are not taken back.
  for (auto& [path, state] : drafts_) state->discarded = true;
  batch_.clear();
}

}  // namespace boardbook::testing
