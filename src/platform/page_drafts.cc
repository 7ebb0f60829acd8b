#include "platform/page_drafts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/dos_path.h"
#include "platform/host_errors.h"
#include "platform/host_files.h"
#include "text/failure.h"

namespace boardbook {
namespace {

constexpr std::string_view kDraftSuffix = ".boardbook2html-new";

// The name of the draft of the page `pageName`.
std::string DraftNameOf(const std::string &pageName) {
  return "." + pageName + std::string(kDraftSuffix);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the new version of a page the permission bits of the old one and,
// when the converter runs as root, its owner, so that whoever could read
// the old page can read the new one. The owner is kept as far as the host
// allows; the permission bits are set after it, as a change of owner may
// clear some of them.
void KeepOwnerAndMode(int fd, const struct stat &old, mode_t createdMode,
                      uid_t euid, gid_t egid) {
  bool modeChanged = false;
  if (euid == 0 && (old.st_uid != 0 || old.st_gid != egid)) {
    modeChanged = fchown(fd, old.st_uid, old.st_gid) == 0;
  }
  const mode_t wanted = old.st_mode & 07777;
  if (modeChanged || wanted != createdMode)
    fchmod(fd, wanted);
}

} // namespace

struct PageDrafts::Draft {
  std::string dosPath;
  std::weak_ptr<const HostDirectory> directory; // while it is kept open
  std::string finalName;    // the page's name in the directory
  std::string draftName;    // the draft's name beside it
  std::string hostPath;     // the page's host path, for reports
  bool throughLink = false; // the page's name is a link's target
  int fd = -1;
  bool streamOpen = false;

  // The page as reports name it.
  std::string Describe() const { return DescribeFile(dosPath, hostPath); }
};

namespace {

// The stream of a draft: its writes go to the draft's file, and closing the
// stream leaves the file open for the next stream or for publication.
class DraftStream final : public WritableFile {
public:
  explicit DraftStream(std::shared_ptr<PageDrafts::Draft> draft)
      : draft_(std::move(draft)) {
    draft_->streamOpen = true;
  }
  ~DraftStream() override { draft_->streamOpen = false; }

  void Write(const char *data, std::size_t length) override {
    if (draft_->fd < 0) {
      throw Failure(FailureNumber::kAccessDenied,
                    "discarded meanwhile: " + draft_->Describe());
    }
    if (const int error = WriteAll(draft_->fd, data, length)) {
      throw HostFailure(error, HostOperation::kWrite, draft_->Describe());
    }
  }
  void Close() override { draft_->streamOpen = false; }

private:
  std::shared_ptr<PageDrafts::Draft> draft_;
};

} // namespace

PageDrafts::PageDrafts(PathLookup &lookup)
    : lookup_(lookup), umask_(CurrentUmask()) {}

PageDrafts::~PageDrafts() {
  for (auto &[path, draft] : drafts_)
    Close(*draft);
}

bool PageDrafts::Has(std::string_view dosPath) const {
  return drafts_.find(dosPath) != drafts_.end();
}

void PageDrafts::CheckNoStreamOpen(std::string_view dosPath) const {
  const Draft &draft = *drafts_.find(dosPath)->second;
  if (draft.streamOpen) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  draft.Describe() + " is already open on another stream");
  }
}

bool PageDrafts::IsPageOfADraft(const FoundEntry &found) {
  const HostDirectory &directory = *found.directory;
  return std::any_of(drafts_.begin(), drafts_.end(), [&](const auto &item) {
    const Draft &other = *item.second;
    // A page not there yet is found as the lookup would find the other's
    // once it is there: in any letter case.
    const bool sameName =
        other.finalName == found.name ||
        (!found.exists && FoldName(other.finalName) == FoldName(found.name));
    if (!sameName)
      return false;
    const DirectoryRef otherDirectory = DirectoryOf(other);
    return otherDirectory && otherDirectory->identity() == directory.identity();
  });
}

std::unique_ptr<WritableFile> PageDrafts::Begin(const std::string &dosPath,
                                                const FoundEntry &found,
                                                const RunningUser &user) {
  const HostDirectory &directory = *found.directory;
  auto draft = std::make_shared<Draft>();
  draft->dosPath = dosPath;
  draft->directory = found.directory;
  draft->finalName = found.name;
  draft->draftName = DraftNameOf(found.name);
  draft->hostPath = found.HostPath();
  draft->throughLink = found.throughLink;
  const mode_t createdMode =
      (found.exists ? found.status.st_mode & 0777 : 0666) & ~umask_;
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  int fd = lookup_.OpenAt(directory, draft->draftName, flags, createdMode);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that was stopped short.
    unlinkat(directory.fd(), draft->draftName.c_str(), 0);
    fd = lookup_.OpenAt(directory, draft->draftName, flags, createdMode);
  }
  if (fd < 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, draft->Describe());
  }
  lookup_.EntryAdded(directory, draft->draftName);
  draft->fd = fd;
  if (found.exists) {
    KeepOwnerAndMode(fd, found.status, createdMode, user.uid, user.gid);
  }
  drafts_[dosPath] = draft;
  return std::make_unique<DraftStream>(std::move(draft));
}

std::unique_ptr<WritableFile> PageDrafts::Reopen(std::string_view dosPath) {
  const std::shared_ptr<Draft> draft = drafts_.find(dosPath)->second;
  struct stat status;
  if (fstat(draft->fd, &status) != 0) {
    const int error = errno;
    throw HostFailure(error, HostOperation::kOpenForWriting, draft->Describe());
  }
  SeekToAppendPosition(draft->fd, status);
  return std::make_unique<DraftStream>(draft);
}

DirectoryRef PageDrafts::DirectoryOf(const Draft &draft) {
  if (DirectoryRef kept = draft.directory.lock())
    return kept;
  // Found again, it must still hold the draft's own file.
  try {
    const DosPath path = ParseDosPath(draft.dosPath);
    DirectoryRef directory =
        draft.throughLink
            ? lookup_.Find(path, draft.dosPath, FinalLink::kFollow).directory
            : lookup_.FindDirectory(path, draft.dosPath);
    struct stat named;
    struct stat open;
    if (fstatat(directory->fd(), draft.draftName.c_str(), &named,
                AT_SYMLINK_NOFOLLOW) == 0 &&
        fstat(draft.fd, &open) == 0 && IdentityOf(named) == IdentityOf(open)) {
      return directory;
    }
  } catch (const Failure &) {
  }
  return nullptr;
}

void PageDrafts::Close(Draft &draft) {
  if (draft.fd < 0)
    return;
  const DirectoryRef directory = DirectoryOf(draft);
  close(draft.fd);
  draft.fd = -1;
  if (directory && unlinkat(directory->fd(), draft.draftName.c_str(), 0) == 0)
    lookup_.EntryRemoved(*directory, draft.draftName);
}

void PageDrafts::Discard(std::string_view dosPath) {
  const auto begun = drafts_.find(dosPath);
  if (begun == drafts_.end())
    return;
  Close(*begun->second);
  drafts_.erase(begun);
}

void PageDrafts::Publish(std::string_view dosPath) {
  const auto begun = drafts_.find(dosPath);
  const std::shared_ptr<Draft> draft = begun->second;
  drafts_.erase(begun);
  if (draft->streamOpen) {
    Close(*draft);
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  draft->Describe() + " is still open on a stream");
  }
  const DirectoryRef directory = DirectoryOf(*draft);
  const int closing = close(draft->fd) == 0 ? 0 : errno;
  draft->fd = -1;
  if (!directory) {
    throw Failure(FailureNumber::kPathNotFound,
                  "the directory of " + draft->Describe() + " has moved");
  }
  const int fd = directory->fd();
  int error = closing;
  if (error == 0 && renameat(fd, draft->draftName.c_str(), fd,
                             draft->finalName.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    if (unlinkat(fd, draft->draftName.c_str(), 0) == 0)
      lookup_.EntryRemoved(*directory, draft->draftName);
    throw HostFailure(error,
                      closing != 0 ? HostOperation::kClose
                                   : HostOperation::kOpenForWriting,
                      draft->Describe());
  }
  lookup_.EntryRemoved(*directory, draft->draftName);
  lookup_.EntryAdded(*directory, draft->finalName);
}

void PageDrafts::RemoveLeftover(const HostDirectory &directory,
                                const std::string &pageName) {
  unlinkat(directory.fd(), DraftNameOf(pageName).c_str(), 0);
}

} // namespace boardbook
