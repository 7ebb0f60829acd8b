#include "publish/posix_page_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "publish/version_writer.h"
#include "terminal/signals.h"
#include "text/failure.h"

namespace boardbook {
namespace {

Failure NoRegularFile(const std::string& file) {
  return Failure(FailureNumber::kAccessDenied,
                 file + " is not a regular file and is left alone");
}

Failure AlreadyOpen(const std::string& file) {
  return Failure(FailureNumber::kFileAlreadyOpen,
                 file + " is already open on another stream");
}

bool IsReadOnlyError(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

PageLocation LocationOf(const std::string& dosPath, const FoundEntry& found) {
  return {dosPath,
          found.HostPath(),
          found.name,
          found.throughLink,
          found.directory->identity(),
          found.directory};
}

}  // namespace

// What a draft and its streams share; it outlives whichever goes last.
struct DraftState {
  DraftState(VersionFiles& files, const FoundEntry& found, PageLocation page,
             const RunningUser& user)
      : writer(files, found, std::move(page), user) {}

  VersionWriter writer;
  bool streamOpen = false;
  bool discarded = false;
  std::optional<FailureNumber> failed;  // of a write to it
};

namespace {

// A stream of a draft: its writes go to the draft's writer, and closing it
// leaves the draft open for the next stream or for its commit.
class DraftStream final : public WritableFile {
 public:
  explicit DraftStream(std::shared_ptr<DraftState> state)
      : state_(std::move(state)) {
    state_->streamOpen = true;
  }
  ~DraftStream() override { state_->streamOpen = false; }

  void Write(const char* data, std::size_t length) override {
    if (state_->discarded) {
      throw Failure(FailureNumber::kAccessDenied,
                    "discarded meanwhile: " + state_->writer.page().Describe());
    }
    try {
      state_->writer.Write(data, length);
    } catch (const Failure& failure) {
      state_->failed = failure.number();
      throw;
    }
  }
  void Close() override { state_->streamOpen = false; }

 private:
  std::shared_ptr<DraftState> state_;
};

}  // namespace

class PosixPageStore::Draft final : public PageDraft {
 public:
  Draft(PosixPageStore& store, const FoundEntry& found, PageLocation page,
        PageKey key)
      : store_(store),
        key_(std::move(key)),
        state_(std::make_shared<DraftState>(store.files_, found,
                                            std::move(page), store.Running())) {
    store_.drafts_.insert(this);
  }
  ~Draft() override {
    Discard();
    store_.drafts_.erase(this);
  }

  std::unique_ptr<WritableFile> OpenStream(StreamStart start) override {
    if (state_->streamOpen) throw AlreadyOpen(page().Describe());
    state_->writer.MoveTo(start);
    return std::make_unique<DraftStream>(state_);
  }

  void Commit() override {
    if (state_->discarded) {
      throw Failure(FailureNumber::kAccessDenied,
                    "discarded meanwhile: " + page().Describe());
    }
    if (state_->streamOpen) {
      throw Failure(FailureNumber::kFileAlreadyOpen,
                    page().Describe() + " is still open on a stream");
    }
    if (state_->failed) {
      throw Failure(*state_->failed,
                    page().Describe() + " was not written whole and is kept");
    }
    if (std::optional<ReadyVersion> ready = state_->writer.Finish()) {
      store_.batch_.Add(
          {PendingChange::Kind::kReplace, page(), std::move(*ready)});
    } else {
      ++store_.counts_.unchanged;
    }
  }

  bool WriteFailed() const override { return state_->failed.has_value(); }

  const PageLocation& page() const { return state_->writer.page(); }
  const PageKey& key() const { return key_; }

  // Closes the draft's files and removes its version; never fails.
  void Discard() {
    state_->discarded = true;
    state_->writer.Discard();
  }

 private:
  PosixPageStore& store_;
  const PageKey key_;
  std::shared_ptr<DraftState> state_;
};

// Held on a descriptor of the mailbox's directory: a lock on a file in it
// would stay with the file when another file is renamed over its name.
class PosixPageStore::MailboxLock final : public RunLock {
 public:
  MailboxLock(int fd, VersionFiles& files) : fd_(fd), files_(files) {
    files_.Locked(fd_);
  }
  ~MailboxLock() override {
    files_.Unlocked();
    close(fd_);
  }

 private:
  int fd_;
  VersionFiles& files_;
};

PosixPageStore::PosixPageStore(PathLookup& lookup, const OpenFiles& openFiles,
                               Publication publication)
    : lookup_(lookup),
      openFiles_(openFiles),
      files_(lookup, publication == Publication::kDryRun) {}

PosixPageStore::~PosixPageStore() { Rollback(); }

std::unique_ptr<RunLock> PosixPageStore::LockMailbox() {
  const HostDirectory current(AT_FDCWD, ".");
  const int fd = lookup_.OpenAt(current, ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kLock, AbsoluteHostPath("."));
  }
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return std::make_unique<MailboxLock>(fd, files_);
    }
    const int error = errno;
    if (RetryAfter(error)) continue;
    close(fd);
    switch (error) {
      case EWOULDBLOCK:
        throw Failure(FailureNumber::kSharingViolation,
                      AbsoluteHostPath(".") + " is locked by another process");
      case ENOLCK:
      case EOPNOTSUPP:
      case EINVAL:
      case EBADF:  // a network file system locks only files open for writing
        return nullptr;
      default:
        throw HostFailure(error, HostOperation::kLock, AbsoluteHostPath("."));
    }
  }
}

FoundEntry PosixPageStore::FindPage(const std::string& dosPath) {
  FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), dosPath, FinalLink::kFollow);
  if (found.IsDirectory()) {
    throw DirectoryInTheWay(DescribeFile(dosPath, found.HostPath()));
  }
  if (found.exists && !S_ISREG(found.status.st_mode)) {
    throw NoRegularFile(DescribeFile(dosPath, found.HostPath()));
  }
  return found;
}

const RunningUser& PosixPageStore::Running() {
  if (!running_) running_ = RunningUser{geteuid(), getegid()};
  return *running_;
}

bool PosixPageStore::RemoveVersionOf(const PendingChange& change) {
  // A dry run's versions have no name: they went when they were closed.
  if (change.kind != PendingChange::Kind::kReplace || files_.dryRun()) {
    return true;
  }
  const DirectoryRef directory = files_.DirectoryOf(change.page);
  if (!directory) return false;
  files_.RemoveIfSame(*directory, change.version.name,
                      change.version.identity);
  return true;
}

void PosixPageStore::MakeWayFor(const PageLocation& page, const PageKey& key,
                                const FoundEntry& found) {
  if (const std::optional<PendingChange> waiting = batch_.Take(key)) {
    if (!RemoveVersionOf(*waiting)) versionLeftBehind_ = true;
    return;
  }
  UnfinishedRunMark* const mark = files_.mark();
  if (mark && mark->leftByEarlierRun() && !files_.dryRun()) {
    files_.RemoveVersionsOf(*found.directory, found.name, page.dosPath);
  }
}

bool PosixPageStore::IsPageOfADraft(const PageKey& key) const {
  return std::any_of(drafts_.begin(), drafts_.end(), [&key](const Draft* draft) {
    return draft->key() == key;
  });
}

PageVersion PosixPageStore::Begin(std::string_view dosPath) {
  const std::string name(dosPath);
  const FoundEntry found = FindPage(name);
  PageLocation page = LocationOf(name, found);
  PageKey key = KeyOf(page);
  // The page of another draft: found as the lookup would find the other's
  // once it is there, in any letter case.
  if (IsPageOfADraft(key) ||
      (found.exists && openFiles_.Contains(IdentityOf(found.status)))) {
    throw AlreadyOpen(page.Describe());
  }
  // Renaming needs no write access to the page itself, so the page's own
  // permission is asked for: a page the running user may not write stays.
  // Root may write every page; where the host refuses even root (a page on
  // a read-only disk), creating or renaming the new version fails instead.
  if (found.exists && Running().uid != 0 &&
      faccessat(found.directory->fd(), found.name.c_str(), W_OK,
                AT_EACCESS) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, page.Describe());
  }
  MakeWayFor(page, key, found);
  return PageVersion(std::make_unique<Draft>(*this, found, std::move(page),
                                             std::move(key)));
}

void PosixPageStore::Delete(std::string_view dosPath) {
  const std::string name(dosPath);
  const FoundEntry found =
      lookup_.Find(ParseDosPath(dosPath), name, FinalLink::kKeep);
  PageLocation page = LocationOf(name, found);
  const PageKey key = KeyOf(page);
  if (IsPageOfADraft(key)) throw AlreadyOpen(page.Describe());
  MakeWayFor(page, key, found);
  if (!found.exists) throw EntryNotFound(name, found);
  if (found.IsDirectory()) throw DirectoryInTheWay(page.Describe());
  if (!S_ISREG(found.status.st_mode) && !found.IsLink()) {
    throw NoRegularFile(page.Describe());
  }
  // A link that may be followed is as writable as its target (one that
  // leads nowhere is no page to keep); a link of another user is not
  // followed, only removed.
  const bool mayBeKept = !found.IsLink() || MayFollowLink(found.status);
  if (mayBeKept &&
      faccessat(found.directory->fd(), found.name.c_str(), W_OK,
                AT_EACCESS) != 0 &&
      IsReadOnlyError(errno)) {
    throw Failure(FailureNumber::kAccessDenied,
                  page.Describe() + " is read-only and kept");
  }
  batch_.Add({PendingChange::Kind::kDelete, std::move(page), {}});
}

int PosixPageStore::PutInPlace(const PendingChange& change) {
  // The directory is used through its descriptor while the lookup keeps it
  // open, and otherwise found again by the lookup, under its rule for links,
  // and must be the same directory. Whoever may write the directory could
  // rename a file over the page as well, so the version of that name is
  // taken as it is found.
  const DirectoryRef directory = files_.DirectoryOf(change.page);
  if (!directory) {
    versionLeftBehind_ = true;
    return ENOTDIR;
  }
  const int error =
      lookup_.Rename(*directory, change.version.name, change.page.pageName);
  if (error != 0) {
    files_.RemoveIfSame(*directory, change.version.name,
                        change.version.identity);
  }
  return error;
}

namespace {

// The file systems that a batch changes, each flushed as a whole (syncfs)
// through a descriptor of one of its directories; a batch has pages on one
// or a few. The lookup's descriptors may be O_PATH, which syncfs does not
// take.
class FileSystems {
 public:
  FileSystems() = default;
  FileSystems(const FileSystems&) = delete;
  FileSystems& operator=(const FileSystems&) = delete;
  ~FileSystems() {
    for (const auto& [device, fileSystem] : open_) close(fileSystem.fd);
  }

  // Takes in the file system of `page`'s directory, unless it is known.
  void Add(const PageLocation& page, VersionFiles& files) {
    const dev_t device = page.directory.first;
    if (open_.count(device) > 0 || errors_.count(device) > 0) return;
    const DirectoryRef directory = files.DirectoryOf(page);
    if (!directory) return;
    const int fd =
        files.lookup().OpenAt(*directory, ".", O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      open_.emplace(device, Open{fd, directory->hostPath()});
    } else {
      errors_[device] = errno;
    }
  }

  // Flushes each; an error stays with its device until the next Flush.
  void Flush() {
    errors_.clear();
    for (const auto& [device, fileSystem] : open_) {
      if (syncfs(fileSystem.fd) != 0) errors_[device] = errno;
    }
  }

  // The error of the last Flush (or of taking it in) of the file system of
  // `page`, or 0.
  int ErrorOf(const PageLocation& page) const {
    const auto error = errors_.find(page.directory.first);
    return error != errors_.end() ? error->second : 0;
  }

  // One Failure for each file system whose last Flush failed.
  void ReportErrors(std::vector<Failure>& failures) const {
    for (const auto& [device, fileSystem] : open_) {
      const auto error = errors_.find(device);
      if (error != errors_.end()) {
        failures.push_back(HostFailure(error->second, HostOperation::kFlush,
                                       AbsoluteHostPath(fileSystem.hostPath)));
      }
    }
  }

 private:
  struct Open {
    int fd;
    std::string hostPath;
  };
  std::map<dev_t, Open> open_;
  std::map<dev_t, int> errors_;
};

}  // namespace

std::vector<Failure> PosixPageStore::Commit() {
  if (files_.dryRun()) {
    Rollback();
    return {};
  }
  for (Draft* draft : drafts_) draft->Discard();
  std::vector<Failure> failures;
  files_.WaitForFlushAhead();
  FileSystems fileSystems;
  batch_.ForEach([&](const PendingChange& change) {
    fileSystems.Add(change.page, files_);
  });

  // 1. The new versions reach the disk before any takes its page's place,
  //    so that after a power loss a page is the old one or the new one,
  //    never empty.
  fileSystems.Flush();

  // 2. Each takes its page's place, in the order committed: the index page,
  //    committed last, after the pages it links.
  bool allInPlace = true;
  batch_.ForEach([&](const PendingChange& change) {
    if (change.kind != PendingChange::Kind::kReplace) return;
    int error = fileSystems.ErrorOf(change.page);
    if (error != 0) {
      RemoveVersionOf(change);
    } else {
      error = PutInPlace(change);
    }
    if (error == 0) {
      ++(change.version.replacesPage ? counts_.replaced : counts_.created);
      counts_.bytesWritten += change.version.length;
      return;
    }
    allInPlace = false;
    failures.push_back(
        error == ENOTDIR
            ? Failure(FailureNumber::kPathNotFound,
                      "cannot publish " + change.page.Describe() +
                          ": its directory has moved; the page is kept")
            : HostFailure(error, HostOperation::kPublish,
                          change.page.Describe()));
  });

  // 3. The pages that the run dropped go, once the pages that linked them
  //    are replaced: while one of those keeps its old content, so do they.
  if (allInPlace) {
    batch_.ForEach([&](const PendingChange& change) {
      if (change.kind != PendingChange::Kind::kDelete) return;
      const DirectoryRef directory = files_.DirectoryOf(change.page);
      if (directory && lookup_.Remove(*directory, change.page.pageName) == 0) {
        ++counts_.deleted;
      }
    });
  }

  // 4. The directories reach the disk, with the renames and deletions.
  fileSystems.Flush();
  fileSystems.ReportErrors(failures);

  batch_.Clear();
  ClearMark(true);
  return failures;
}

void PosixPageStore::Rollback() {
  for (Draft* draft : drafts_) draft->Discard();
  batch_.ForEach([this](const PendingChange& change) {
    if (!RemoveVersionOf(change)) versionLeftBehind_ = true;
  });
  batch_.Clear();
  ClearMark(false);
}

std::vector<PageChange> PosixPageStore::Changes() const {
  std::vector<PageChange> changes;
  for (const PendingChange::Kind kind :
       {PendingChange::Kind::kReplace, PendingChange::Kind::kDelete}) {
    batch_.ForEach([&](const PendingChange& change) {
      if (change.kind != kind) return;
      changes.push_back(
          {kind == PendingChange::Kind::kDelete ? PageChange::Kind::kDelete
           : change.version.replacesPage        ? PageChange::Kind::kReplace
                                                : PageChange::Kind::kCreate,
           change.page.Describe()});
    });
  }
  return changes;
}

void PosixPageStore::ClearMark(bool everyDirectoryVisited) {
  UnfinishedRunMark* const mark = files_.mark();
  if (!mark || versionLeftBehind_ || files_.dryRun()) return;
  // After an earlier run that did not finish, its leftovers are gone only
  // where this run went: everywhere, when its walk was complete.
  if (mark->leftByEarlierRun() && !everyDirectoryVisited) return;
  mark->Clear();
}

}  // namespace boardbook
