// A page's new version, with the calling sequence of a lock file: begin it
// (PageStore::Begin), write it through its streams, then commit it to the
// run's batch, or let it go: a version that is not committed is discarded
// and the page stays as it was.
#pragma once

#include <memory>

#include "text/writable_file.h"

namespace boardbook {

// Where a stream onto a version starts writing.
enum class StreamStart {
  kBeginning,  // at the first byte: what the version held is overwritten
  // Where appending starts: at the first Ctrl-Z within the last 128 bytes of
  // what the version holds, or after it all (see text/end_mark.h). The
  // version is never shortened.
  kAppendPosition,
};

// One store's version of one page, behind a PageVersion. Destroying it
// discards the version, unless Commit took it into the batch.
class PageDraft {
 public:
  virtual ~PageDraft() = default;

  // A stream that writes into the version from `start`; closing the stream
  // leaves the version open for the next stream or for Commit. Throws
  // Failure 55 while another stream of it is open.
  virtual std::unique_ptr<WritableFile> OpenStream(StreamStart start) = 0;

  // Completes the version and hands it to the run's batch, so that it takes
  // the page's place when the store commits; a version byte for byte equal
  // to the page leaves the page untouched. Throws Failure when a stream of
  // it is still open, when a write to it failed or when it cannot be
  // completed: it is discarded then, and the page stays as it was.
  virtual void Commit() = 0;

  // True once a write to the version has failed: not all of its bytes
  // reached it, and Commit will refuse it.
  virtual bool WriteFailed() const = 0;
};

// The handle of a page version; movable, not copyable. Empty when it was
// made empty, committed or discarded.
class PageVersion {
 public:
  PageVersion() = default;
  explicit PageVersion(std::unique_ptr<PageDraft> draft)
      : draft_(std::move(draft)) {}
  PageVersion(PageVersion&&) noexcept = default;
  PageVersion& operator=(PageVersion&&) noexcept = default;
  // Discards a version that was not committed.
  ~PageVersion() = default;

  bool IsBegun() const { return draft_ != nullptr; }

  // See PageDraft. Require IsBegun().
  std::unique_ptr<WritableFile> OpenStream(StreamStart start) {
    return draft_->OpenStream(start);
  }
  bool WriteFailed() const { return draft_ && draft_->WriteFailed(); }

  // See PageDraft::Commit. Requires IsBegun(); afterwards the handle is
  // empty, also when it throws.
  void Commit();

  // Discards the version: the page stays as it was. Does nothing when the
  // handle is empty, after Commit among others. Never fails.
  void Discard() { draft_.reset(); }

 private:
  std::unique_ptr<PageDraft> draft_;
};

// A draft that hands every call to the version it holds; a fault injector
// derives from it and overrides the one call it breaks.
class PageDraftWrapper : public PageDraft {
 public:
  explicit PageDraftWrapper(PageVersion target) : target_(std::move(target)) {}

  std::unique_ptr<WritableFile> OpenStream(StreamStart start) override {
    return target_.OpenStream(start);
  }
  void Commit() override { target_.Commit(); }
  bool WriteFailed() const override { return target_.WriteFailed(); }

 private:
  PageVersion target_;
};

}  // namespace boardbook
