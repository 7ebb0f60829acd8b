#include "platform/page_drafts.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "platform/host_files.h"
#include "platform/version_ownership.h"
#include "terminal/signals.h"
#include "text/end_mark.h"

namespace boardbook {
namespace {

constexpr std::string_view kVersionSuffix = ".boardbook2html-new";

// Holds the page's bytes while they are compared or copied: 64 KiB, an
// eighth of the text writer's buffer, so that a flush of the writer takes
// eight reads of the page.
constexpr std::size_t kBufferSize = 64 * 1024;

// The name of the new version of the page `pageName`.
std::string VersionNameOf(const std::string& pageName) {
  return "." + pageName + std::string(kVersionSuffix);
}

// The same with a random part, for when that name is taken.
std::string RandomVersionNameOf(const std::string& pageName) {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
             static_cast<std::uint64_t>(std::time(nullptr)) ^
             reinterpret_cast<std::uintptr_t>(&random);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string part(16, '0');
  for (char& digit : part) {
    digit = kDigits[random & 15];
    random >>= 4;
  }
  return "." + pageName + "." + part + std::string(kVersionSuffix);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool IsRegularEntry(const HostDirectory& directory, const std::string& name) {
  struct stat status;
  return fstatat(directory.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISREG(status.st_mode);
}

// Reads up to `length` bytes of `fd` at `offset`; returns how many, 0 at
// the end, or -1 with errno set.
ssize_t ReadAt(int fd, char* buffer, std::size_t length, std::uint64_t offset) {
  for (;;) {
    const ssize_t count = pread(fd, buffer, length, static_cast<off_t>(offset));
    if (count >= 0 || !RetryAfter(errno)) return count;
  }
}

}  // namespace

struct PageDrafts::Draft {
  std::string dosPath;
  std::string hostPath;  // the page's host path, for reports
  std::string pageName;  // in the directory
  std::string versionName;
  std::weak_ptr<const HostDirectory> directory;  // while it is kept open
  FileIdentity directoryIdentity;
  bool throughLink = false;   // the page's name is a link's target
  RunningUser user;           // who writes the page
  bool pageExists = false;
  struct stat page {};  // the page's status, when it exists
  // The page, read for comparing until the new version is created.
  int pageFd = -1;
  std::uint64_t pageLength = 0;
  int versionFd = -1;  // the new version, once created
  // What the draft holds: its length, and where the next write goes.
  std::uint64_t length = 0;
  std::uint64_t position = 0;
  bool streamOpen = false;
  bool discarded = false;
  std::optional<FailureNumber> failed;  // of a write to it

  bool comparing() const { return versionFd < 0; }
  // The page as reports name it.
  std::string Describe() const { return DescribeFile(dosPath, hostPath); }
};

// The stream of a draft: its writes go to the draft, and closing the stream
// leaves the draft open for the next stream or for publication.
class PageDrafts::Stream final : public WritableFile {
 public:
  Stream(PageDrafts& drafts, std::shared_ptr<Draft> draft)
      : drafts_(drafts), draft_(std::move(draft)) {
    draft_->streamOpen = true;
  }
  ~Stream() override { draft_->streamOpen = false; }

  void Write(const char* data, std::size_t length) override {
    if (draft_->discarded) {
      throw Failure(FailureNumber::kAccessDenied,
                    "discarded meanwhile: " + draft_->Describe());
    }
    try {
      drafts_.Write(*draft_, data, length);
    } catch (const Failure& failure) {
      draft_->failed = failure.number();
      throw;
    }
  }
  void Close() override { draft_->streamOpen = false; }

 private:
  PageDrafts& drafts_;
  std::shared_ptr<Draft> draft_;
};

PageDrafts::PageDrafts(PathLookup& lookup)
    : lookup_(lookup),
      umask_(CurrentUmask()),
      buffer_(std::make_unique<char[]>(kBufferSize)) {}

PageDrafts::~PageDrafts() {
  for (auto& [path, draft] : drafts_) Close(*draft);
  for (const Waiting& waiting : waiting_) {
    if (const DirectoryRef directory = FindAgain(
            waiting.dosPath, waiting.throughLink, waiting.directory)) {
      RemoveVersion(*directory, waiting.versionName);
    }
  }
}

bool PageDrafts::Has(std::string_view dosPath) const {
  return drafts_.find(dosPath) != drafts_.end();
}

void PageDrafts::CheckNoStreamOpen(std::string_view dosPath) const {
  const Draft& draft = *drafts_.find(dosPath)->second;
  if (draft.streamOpen) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  draft.Describe() + " is already open on another stream");
  }
}

bool PageDrafts::IsPageOfADraft(const FoundEntry& found) {
  const FileIdentity directory = found.directory->identity();
  return std::any_of(drafts_.begin(), drafts_.end(), [&](const auto& item) {
    const Draft& other = *item.second;
    // A page not there yet is found as the lookup would find the other's
    // once it is there: in any letter case.
    const bool sameName =
        other.pageName == found.name ||
        (!found.exists && FoldName(other.pageName) == FoldName(found.name));
    return sameName && other.directoryIdentity == directory;
  });
}

bool PageDrafts::IsWaiting(std::string_view dosPath,
                           const FoundEntry& found) const {
  if (waiting_.empty()) return false;
  if (waitingPaths_.count(dosPath) > 0) return true;
  const FileIdentity directory = found.directory->identity();
  return waitingPages_.count(
             {directory.first, directory.second, FoldName(found.name)}) > 0;
}

std::unique_ptr<WritableFile> PageDrafts::Begin(const std::string& dosPath,
                                                const FoundEntry& found,
                                                const RunningUser& user) {
  auto draft = std::make_shared<Draft>();
  draft->user = user;
  draft->dosPath = dosPath;
  draft->hostPath = found.HostPath();
  draft->pageName = found.name;
  draft->directory = found.directory;
  draft->directoryIdentity = found.directory->identity();
  draft->throughLink = found.throughLink;
  draft->pageExists = found.exists;
  if (found.exists) {
    draft->page = found.status;
    // A page that cannot be read is not compared: its new version is
    // created at the first byte. Its length is the one the lookup saw; a
    // page that changes meanwhile differs where its bytes end.
    draft->pageFd = lookup_.OpenAt(*found.directory, found.name, O_RDONLY);
    draft->pageLength =
        static_cast<std::uint64_t>(std::max<off_t>(found.status.st_size, 0));
  } else {
    CreateVersion(*draft, *found.directory);
  }
  drafts_[dosPath] = draft;
  return std::make_unique<Stream>(*this, std::move(draft));
}

std::unique_ptr<WritableFile> PageDrafts::Reopen(std::string_view dosPath) {
  const std::shared_ptr<Draft> draft = drafts_.find(dosPath)->second;
  const std::uint64_t start =
      draft->length > kEndMarkWindow ? draft->length - kEndMarkWindow : 0;
  char tail[kEndMarkWindow];
  const int fd = draft->comparing() ? draft->pageFd : draft->versionFd;
  const ssize_t count =
      fd < 0 ? 0
             : ReadAt(fd, tail, static_cast<std::size_t>(draft->length - start),
                      start);
  const std::size_t read = count > 0 ? static_cast<std::size_t>(count) : 0;
  const std::size_t offset = AppendOffsetInTail({tail, read});
  draft->position = offset < read ? start + offset : draft->length;
  if (!draft->comparing()) {
    lseek(draft->versionFd, static_cast<off_t>(draft->position), SEEK_SET);
  }
  return std::make_unique<Stream>(*this, draft);
}

std::size_t PageDrafts::Match(Draft& draft, const char* data,
                              std::size_t length) {
  std::size_t matched = 0;
  while (matched < length && draft.pageFd >= 0) {
    const std::uint64_t at = draft.position + matched;
    if (at >= draft.pageLength) break;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        {length - matched, kBufferSize, draft.pageLength - at}));
    const ssize_t count = ReadAt(draft.pageFd, buffer_.get(), wanted, at);
    if (count <= 0) break;  // the page ends or cannot be read: it differs
    // memcmp compares a word at a time; the byte where the page differs is
    // sought only once there is one.
    const char* const from = data + matched;
    const std::size_t compared = static_cast<std::size_t>(count);
    const std::size_t same =
        std::memcmp(from, buffer_.get(), compared) == 0
            ? compared
            : static_cast<std::size_t>(
                  std::mismatch(from, from + compared, buffer_.get()).first -
                  from);
    matched += same;
    if (same < static_cast<std::size_t>(count)) break;
  }
  return matched;
}

void PageDrafts::Write(Draft& draft, const char* data, std::size_t length) {
  if (draft.comparing()) {
    const std::size_t matched = Match(draft, data, length);
    draft.position += matched;
    draft.length = std::max(draft.length, draft.position);
    if (matched == length) return;
    data += matched;
    length -= matched;
    Diverge(draft);
  }
  if (const int error = WriteAll(draft.versionFd, data, length)) {
    throw HostFailure(error, HostOperation::kWrite, draft.Describe());
  }
  draft.position += length;
  draft.length = std::max(draft.length, draft.position);
  bytesSinceFlush_ += length;
  if (bytesSinceFlush_ >= kFlushAheadBytes) FlushAhead(draft);
}

void PageDrafts::FlushAhead(const Draft& draft) {
  waitingSinceFlush_ = 0;
  bytesSinceFlush_ = 0;
  if (const DirectoryRef directory = draft.directory.lock()) {
    const int fd = lookup_.OpenAt(*directory, ".", O_RDONLY | O_DIRECTORY);
    if (fd >= 0) flushAhead_.Start(fd);
  }
}

void PageDrafts::CreateVersion(Draft& draft, const HostDirectory& directory) {
  const mode_t createdMode =
      (draft.pageExists ? draft.page.st_mode & 0777 : 0666) & ~umask_;
  const int flags = O_RDWR | O_CREAT | O_EXCL;
  std::string name = VersionNameOf(draft.pageName);
  int fd = lookup_.OpenAt(directory, name, flags, createdMode);
  if (fd < 0 && errno == EEXIST && locked_ && IsRegularEntry(directory, name)) {
    // Left by a run that was killed.
    if (unlinkat(directory.fd(), name.c_str(), 0) == 0) {
      lookup_.EntryRemoved(directory, name);
    }
    fd = lookup_.OpenAt(directory, name, flags, createdMode);
  }
  for (int tries = 0; fd < 0 && errno == EEXIST && tries < 16; ++tries) {
    name = RandomVersionNameOf(draft.pageName);
    fd = lookup_.OpenAt(directory, name, flags, createdMode);
  }
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, draft.Describe());
  }
  lookup_.EntryAdded(directory, name);
  draft.versionFd = fd;
  draft.versionName = std::move(name);
  if (draft.pageExists) {
    KeepOwnershipAndMode(fd, draft.page, createdMode, draft.user.uid,
                         draft.Describe());
  }
}

void PageDrafts::Diverge(Draft& draft) {
  const DirectoryRef directory = DirectoryOf(draft);
  if (!directory) {
    throw Failure(FailureNumber::kPathNotFound,
                  "the directory of " + draft.Describe() + " has moved");
  }
  CreateVersion(draft, *directory);
  // The matched start, copied in the kernel where it can.
  std::uint64_t copied = 0;
  while (copied < draft.length) {
    loff_t from = static_cast<loff_t>(copied);
    const ssize_t count =
        copy_file_range(draft.pageFd, &from, draft.versionFd, nullptr,
                        static_cast<std::size_t>(draft.length - copied), 0);
    if (count > 0) {
      copied += static_cast<std::uint64_t>(count);
      continue;
    }
    if (count < 0 && RetryAfter(errno)) continue;
    if (count < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
        errno != EOPNOTSUPP) {
      const int error = errno;
      throw HostFailure(error, HostOperation::kWrite, draft.Describe());
    }
    // Through the buffer where the kernel cannot copy.
    const ssize_t read =
        ReadAt(draft.pageFd, buffer_.get(),
               static_cast<std::size_t>(
                   std::min<std::uint64_t>(kBufferSize, draft.length - copied)),
               copied);
    if (read <= 0) {
      const int error = read < 0 ? errno : EIO;
      throw HostFailure(error, HostOperation::kRead, draft.Describe());
    }
    if (const int error = WriteAll(draft.versionFd, buffer_.get(),
                                   static_cast<std::size_t>(read))) {
      throw HostFailure(error, HostOperation::kWrite, draft.Describe());
    }
    copied += static_cast<std::uint64_t>(read);
  }
  lseek(draft.versionFd, static_cast<off_t>(draft.position), SEEK_SET);
  close(draft.pageFd);
  draft.pageFd = -1;
}

DirectoryRef PageDrafts::FindAgain(const std::string& dosPath, bool throughLink,
                                   FileIdentity directory) {
  try {
    const DosPath path = ParseDosPath(dosPath);
    DirectoryRef found =
        throughLink ? lookup_.Find(path, dosPath, FinalLink::kFollow).directory
                    : lookup_.FindDirectory(path, dosPath);
    if (found->identity() == directory) return found;
  } catch (const Failure&) {
  }
  return nullptr;
}

DirectoryRef PageDrafts::DirectoryOf(const Draft& draft) {
  if (DirectoryRef kept = draft.directory.lock()) return kept;
  return FindAgain(draft.dosPath, draft.throughLink, draft.directoryIdentity);
}

void PageDrafts::Close(Draft& draft) {
  draft.discarded = true;
  if (draft.pageFd >= 0) close(draft.pageFd);
  draft.pageFd = -1;
  if (draft.versionFd < 0) return;
  struct stat open {};
  const bool known = fstat(draft.versionFd, &open) == 0;
  close(draft.versionFd);
  draft.versionFd = -1;
  // Removed only where it is still the draft's own file.
  const DirectoryRef directory = DirectoryOf(draft);
  if (directory && known) {
    RemoveIfSame(*directory, draft.versionName, IdentityOf(open));
  }
}

void PageDrafts::Discard(std::string_view dosPath) {
  const auto begun = drafts_.find(dosPath);
  if (begun == drafts_.end()) return;
  Close(*begun->second);
  drafts_.erase(begun);
}

void PageDrafts::Publish(std::string_view dosPath) {
  const auto begun = drafts_.find(dosPath);
  const std::shared_ptr<Draft> draft = begun->second;
  drafts_.erase(begun);
  struct Closer {
    PageDrafts& drafts;
    Draft& draft;
    ~Closer() { drafts.Close(draft); }
  } closer{*this, *draft};
  if (draft->streamOpen) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  draft->Describe() + " is still open on a stream");
  }
  if (draft->failed) {
    throw Failure(*draft->failed,
                  draft->Describe() + " was not written whole and is kept");
  }
  if (draft->comparing()) {
    if (draft->pageFd >= 0 && draft->length == draft->pageLength) {
      return;  // unchanged: the page stays as it is
    }
    Diverge(*draft);
  }
  const int fd = draft->versionFd;
  draft->versionFd = -1;
  if (close(fd) != 0) {
    const int error = errno;
    if (const DirectoryRef directory = DirectoryOf(*draft)) {
      RemoveVersion(*directory, draft->versionName);
    }
    throw HostFailure(error, HostOperation::kClose, draft->Describe());
  }
  Waiting waiting{draft->dosPath,     draft->hostPath,
                  draft->throughLink, draft->directoryIdentity,
                  draft->directory,   draft->versionName,
                  draft->pageName};
  waitingPaths_.insert(waiting.dosPath);
  waitingPages_.insert({waiting.directory.first, waiting.directory.second,
                        FoldName(waiting.pageName)});
  waiting_.push_back(std::move(waiting));
  if (waiting_.size() >= kMaxWaiting) {
    PutWaitingInPlace();
  } else if (++waitingSinceFlush_ >= kFlushAhead) {
    FlushAhead(*draft);
  }
}

void PageDrafts::RemoveVersion(const HostDirectory& directory,
                               const std::string& name) {
  if (unlinkat(directory.fd(), name.c_str(), 0) == 0) {
    lookup_.EntryRemoved(directory, name);
  }
}

void PageDrafts::RemoveIfSame(const HostDirectory& directory,
                              const std::string& name, FileIdentity file) {
  struct stat named;
  if (fstatat(directory.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      IdentityOf(named) == file &&
      unlinkat(directory.fd(), name.c_str(), 0) == 0) {
    lookup_.EntryRemoved(directory, name);
  }
}

void PageDrafts::AddLateFailure(Failure failure) {
  if (lateFailures_.size() < kMaxWaiting) {
    lateFailures_.push_back(std::move(failure));
  } else {
    ++lateFailuresLeftOut_;
  }
}

// The directory of a waiting version is used through its descriptor while
// the lookup keeps it open, and otherwise found again by the lookup, under
// its rule for links, and must be the same directory. Whoever may write the
// directory could rename a file over the page as well, so the version of
// that name is taken as it is found.
int PageDrafts::PutInPlace(const Waiting& waiting) {
  DirectoryRef directory = waiting.directoryRef.lock();
  if (!directory) {
    directory =
        FindAgain(waiting.dosPath, waiting.throughLink, waiting.directory);
  }
  if (!directory) return ENOTDIR;
  if (renameat(directory->fd(), waiting.versionName.c_str(), directory->fd(),
               waiting.pageName.c_str()) != 0) {
    const int error = errno;
    RemoveVersion(*directory, waiting.versionName);
    return error;
  }
  lookup_.EntryRemoved(*directory, waiting.versionName);
  lookup_.EntryAdded(*directory, waiting.pageName);
  return 0;
}

void PageDrafts::PutWaitingInPlace() {
  if (waiting_.empty()) return;
  flushAhead_.Wait();
  waitingSinceFlush_ = 0;
  bytesSinceFlush_ = 0;
  std::vector<Waiting> batch;
  batch.swap(waiting_);
  waitingPaths_.clear();
  waitingPages_.clear();

  // The file systems of the batch, each by a descriptor of one of its
  // directories (the lookup's may be O_PATH, which syncfs does not take);
  // a batch has pages on one or a few.
  struct FileSystem {
    int fd;
    std::string hostPath;
  };
  std::map<dev_t, FileSystem> fileSystems;
  std::map<dev_t, int> flushErrors;
  const auto flushAll = [&] {
    for (const auto& [device, fileSystem] : fileSystems) {
      if (syncfs(fileSystem.fd) != 0) flushErrors[device] = errno;
    }
  };
  for (const Waiting& waiting : batch) {
    const dev_t device = waiting.directory.first;
    if (fileSystems.count(device) > 0 || flushErrors.count(device) > 0) {
      continue;
    }
    if (const DirectoryRef directory = FindAgain(
            waiting.dosPath, waiting.throughLink, waiting.directory)) {
      const int fd = lookup_.OpenAt(*directory, ".", O_RDONLY | O_DIRECTORY);
      if (fd >= 0) {
        fileSystems.emplace(device, FileSystem{fd, directory->hostPath()});
      } else {
        flushErrors[device] = errno;
      }
    }
  }
  flushAll();

  for (const Waiting& waiting : batch) {
    const auto flushError = flushErrors.find(waiting.directory.first);
    const int error = flushError != flushErrors.end() ? flushError->second
                                                      : PutInPlace(waiting);
    if (error != 0) {
      const std::string page = DescribeFile(waiting.dosPath, waiting.hostPath);
      AddLateFailure(
          error == ENOTDIR
              ? Failure(FailureNumber::kPathNotFound,
                        "cannot publish " + page +
                            ": its directory has moved; the page is kept")
              : HostFailure(error, HostOperation::kPublish, page));
    }
  }

  flushErrors.clear();
  flushAll();
  for (const auto& [device, fileSystem] : fileSystems) {
    const auto error = flushErrors.find(device);
    if (error != flushErrors.end()) {
      AddLateFailure(HostFailure(error->second, HostOperation::kFlush,
                                 AbsoluteHostPath(fileSystem.hostPath)));
    }
    close(fileSystem.fd);
  }
}

std::vector<Failure> PageDrafts::Commit() {
  PutWaitingInPlace();
  std::vector<Failure> failures;
  failures.swap(lateFailures_);
  if (lateFailuresLeftOut_ > 0) {
    failures.emplace_back(FailureNumber::kAccessDenied,
                          std::to_string(lateFailuresLeftOut_) +
                              " more pages could not be published");
    lateFailuresLeftOut_ = 0;
  }
  return failures;
}

void PageDrafts::RemoveLeftover(const HostDirectory& directory,
                                const std::string& pageName) {
  const std::string name = VersionNameOf(pageName);
  if (locked_ && IsRegularEntry(directory, name) &&
      unlinkat(directory.fd(), name.c_str(), 0) == 0) {
    lookup_.EntryRemoved(directory, name);
  }
}

}  // namespace boardbook
