// How a page's new version is written and published.
//
// A draft compares the bytes written to it with the page as it is, in step
// and through a fixed buffer, and creates the new version only at the first
// byte that differs, copying the matched start from the page. A draft that
// ends equal to the page leaves the page untouched: same inode, time stamps,
// owner and mode, nothing created, flushed or renamed.
//
// The new version is the file ".NAME.boardbook2html-new" beside the page
// NAME (a name that no mailbox file can have), with the page's permission
// bits (and, for root, its owner). A regular file of that name is taken for
// the leftover of a run that was killed and replaced while the run holds the
// mailbox's lock; any other entry of that name, or a leftover met without
// the lock, makes the version take a name with a random part instead,
// ".NAME.<16 hex digits>.boardbook2html-new".
//
// Published versions wait until Commit, at most kMaxWaiting of them: their
// bytes are flushed together (one syncfs per file system), then each is
// renamed over its page, then the directories are flushed together. So no
// page is renamed before its bytes are on the disk, at the cost of two
// journal commits per batch instead of one flush per page; every
// kFlushAhead versions the disk is asked to write what waits in the
// background, so that the flush waited for finds little left. A waiting version
// holds no descriptor: at Commit its directory is found again by the lookup,
// under its rule for links, and must be the same directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/background_flush.h"
#include "platform/file_identity.h"
#include "platform/path_lookup.h"
#include "text/env.h"
#include "text/failure.h"

namespace boardbook {

// The user and group a process writes pages as.
struct RunningUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

class PageDrafts {
 public:
  // The most versions that wait for Commit; one more commits them first.
  // Each holds about 300 bytes, so they stay below 2 MB; a batch costs two
  // journal commits (20-25 ms each with little to write), which 4,096 pages
  // make small against writing them.
  static constexpr std::size_t kMaxWaiting = 4096;
  // After this many versions more have waited, the disk is asked to write
  // them out in the background (see BackgroundFlush).
  static constexpr std::size_t kFlushAhead = 512;
  // The same after this many bytes more are written into new versions, for
  // a big page: a 1,000,000-line page of 120 MB is written out in the
  // background while it is written.
  static constexpr std::size_t kFlushAheadBytes = 16 * 1024 * 1024;

  // `lookup` must outlive the drafts.
  explicit PageDrafts(PathLookup& lookup);
  // Discards every draft and every version still waiting.
  ~PageDrafts();
  PageDrafts(const PageDrafts&) = delete;
  PageDrafts& operator=(const PageDrafts&) = delete;

  // Tells whether the run holds the mailbox's lock, so that no other run can
  // be writing a version: only then is a leftover removed.
  void SetLocked(bool locked) { locked_ = locked; }

  // True when a draft was begun for `dosPath` and not published or
  // discarded since.
  bool Has(std::string_view dosPath) const;

  // Throws Failure 55 when the draft of `dosPath` has a stream open.
  // Requires Has(dosPath).
  void CheckNoStreamOpen(std::string_view dosPath) const;

  // True when `found`, a page in any letter case when it is not there yet,
  // is the page of a draft begun for another path.
  bool IsPageOfADraft(const FoundEntry& found);

  // True when a version of the page `found` (by `dosPath`, or in any letter
  // case in the same directory) waits for Commit.
  bool IsWaiting(std::string_view dosPath, const FoundEntry& found) const;

  // Begins the draft of the page `found` for `dosPath`, written as `user`
  // (the page's owner is kept when that is root). Requires no draft for
  // `dosPath`, and `found` a regular file or missing. A missing page's new
  // version is created at once; otherwise the draft compares with the page.
  // Throws Failure when it cannot be created.
  std::unique_ptr<WritableFile> Begin(const std::string& dosPath,
                                      const FoundEntry& found,
                                      const RunningUser& user);

  // A stream that continues the draft of `dosPath` from where appending
  // starts (see kEndMarkWindow). Requires Has(dosPath) and no stream of it
  // open.
  std::unique_ptr<WritableFile> Reopen(std::string_view dosPath);

  // Closes the draft of `dosPath`, if there is one, and removes its new
  // version; never fails.
  void Discard(std::string_view dosPath);

  // Completes the draft of `dosPath`: a page equal to it is left alone;
  // otherwise its new version waits for Commit, which comes at once when
  // kMaxWaiting are waiting. Requires Has(dosPath). Throws Failure when its
  // stream is still open, a write to it failed or its new version cannot be
  // completed; the draft is discarded then and the page stays.
  void Publish(std::string_view dosPath);

  // Puts every waiting version in its page's place (see above). A page that
  // keeps its old content gives a Failure, kept for the next Commit.
  void PutWaitingInPlace();

  // PutWaitingInPlace, and returns the Failures of every batch since the
  // last call.
  std::vector<Failure> Commit();

  // Removes the new version that a killed run left beside the page
  // `pageName` of `directory`, when it is a regular file and the run holds
  // the lock; never fails.
  void RemoveLeftover(const HostDirectory& directory,
                      const std::string& pageName);

  // A page's draft; shared with its stream.
  struct Draft;

 private:
  class Stream;

  // A version waiting for Commit.
  struct Waiting {
    std::string dosPath;
    std::string hostPath;  // the page's, for reports
    bool throughLink;
    FileIdentity directory;
    std::weak_ptr<const HostDirectory> directoryRef;  // while it is kept open
    std::string versionName;
    std::string pageName;
  };
  // A page by its directory and its name with letters folded.
  using PageKey = std::tuple<dev_t, ino_t, std::string>;

  // Writes to `draft` at its position: compared with the page while they
  // match it, into the new version from the first byte that differs.
  void Write(Draft& draft, const char* data, std::size_t length);
  // How many of the `length` bytes at `data` match the page at the draft's
  // position.
  std::size_t Match(Draft& draft, const char* data, std::size_t length);
  // Has what the new versions hold so far written out in the background.
  void FlushAhead(const Draft& draft);
  // Creates the empty new version of `draft` in `directory`.
  void CreateVersion(Draft& draft, const HostDirectory& directory);
  // Removes the version `name` from `directory`; never fails.
  void RemoveVersion(const HostDirectory& directory, const std::string& name);
  // Removes `name` from `directory` when it is still the file `file`.
  void RemoveIfSame(const HostDirectory& directory, const std::string& name,
                    FileIdentity file);
  // The directory that holds `draft`'s page, found again when it is no
  // longer kept, or nothing when it is not the same directory.
  DirectoryRef DirectoryOf(const Draft& draft);
  DirectoryRef FindAgain(const std::string& dosPath, bool throughLink,
                         FileIdentity directory);
  // Renames `waiting` over its page; returns 0 or the host's error (ENOTDIR
  // when its directory cannot be found as it was).
  int PutInPlace(const Waiting& waiting);
  // Creates the new version of `draft` with the matched start of its page.
  void Diverge(Draft& draft);
  // Closes `draft`'s files and removes its new version; never fails.
  void Close(Draft& draft);
  void AddLateFailure(Failure failure);

  PathLookup& lookup_;
  const mode_t umask_;
  bool locked_ = false;
  // The drafts begun and not yet published, by the path they were begun for.
  std::map<std::string, std::shared_ptr<Draft>, std::less<>> drafts_;
  std::vector<Waiting> waiting_;
  std::set<std::string, std::less<>> waitingPaths_;
  std::set<PageKey> waitingPages_;
  // Failures of batches committed without a call, at most kMaxWaiting of
  // them; the rest are counted.
  std::vector<Failure> lateFailures_;
  std::size_t lateFailuresLeftOut_ = 0;
  // The buffer that holds the page's bytes for comparing and copying.
  std::unique_ptr<char[]> buffer_;
  std::size_t waitingSinceFlush_ = 0;
  std::size_t bytesSinceFlush_ = 0;
  BackgroundFlush flushAhead_;
};

}  // namespace boardbook
