/*
 * Keeps files as strings in maps and moves a new page through three of them: OpenForWriting with
 * kCreate starts it in `drafts_`, Publish moves it to `waiting_`, and PutWaitingInPlace, run by
 * Commit or earlier when the page is touched again, moves it to `files`, where readers look.
 * Appending goes to a begun draft, or else straight to `files`. File objects refer into these maps
 * and share a count per path that tells whether the path is open, so a writer must be closed
 * before its page is published.
 */
#include "support/memory_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/end_mark.h"

namespace boardbook::testing {
namespace {

// A caller broke the contract of a file or the Env: the process ends, so
// that neither a test nor a fuzzer can miss it.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "memory file system misused: %s\n", what);
    std::abort();
  }
}

// Where appending to `bytes` starts (see kEndMarkWindow).
std::size_t AppendPosition(const std::string& bytes) {
  // The offset is found within the tail and then shifted by where the tail begins: with 200 bytes
  // and a window of 128 the tail starts at 72, and an offset of 118 in it gives position 190.
  const std::size_t from =
      bytes.size() > kEndMarkWindow ? bytes.size() - kEndMarkWindow : 0;
  return from + AppendOffsetInTail(std::string_view(bytes).substr(from));
}

}  // namespace

MemoryFile::MemoryFile(std::string_view bytes,
                       std::vector<std::size_t> pieceSizes)
    : bytes_(bytes), pieceSizes_(std::move(pieceSizes)) {
  // With a piece of 0 bytes Read would return 0, which means the end, while bytes are left.
  for (const std::size_t size : pieceSizes_) {
    Require(size > 0, "a piece of 0 bytes");
  }
}

// Hands out the least of the room, the bytes left and the piece whose turn it is. With 10 bytes,
// pieces {3, 5} and room for 4, the reads give 3, 4, 3 and then 0. As neither room nor piece can
// be 0, a count of 0 means that the bytes have run out.
std::size_t MemoryFile::Read(char* buffer, std::size_t capacity) {
  Require(capacity > 0, "a read without room");
  Require(!endReported_, "a read after the end was reported");
  ++reads_;
  std::size_t count = std::min(capacity, bytes_.size() - position_);
  if (!pieceSizes_.empty()) {
    count = std::min(count, pieceSizes_[nextPiece_]);
    nextPiece_ = (nextPiece_ + 1) % pieceSizes_.size();
  }
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  endReported_ = count == 0;
  return count;
}

// A MemoryFile that counts itself among the Env's open files.
class MemoryEnv::CountedReadableFile final : public ReadableFile {
 public:
  CountedReadableFile(MemoryEnv& env, std::string_view path,
                      std::string_view bytes)
      : env_(env), path_(path), file_(bytes, env.pieceSizes) {
    ++env_.openCounts_[path_];
    ++env_.openFiles_;
  }
  ~CountedReadableFile() override {
    --env_.openCounts_[path_];
    --env_.openFiles_;
  }
  std::size_t Read(char* buffer, std::size_t capacity) override {
    return file_.Read(buffer, capacity);
  }
  std::uint64_t Length() const override { return file_.Length(); }
  bool IsRegular() const override { return true; }
  std::string name() const override { return path_; }

 private:
  MemoryEnv& env_;
  std::string path_;
  MemoryFile file_;
};

// Writes into a string of `files` from a position on, over what is there
// and beyond; the file is never shortened.
class MemoryEnv::StringFile final : public WritableFile {
 public:
  StringFile(MemoryEnv& env, std::string_view path, std::string& bytes,
             std::size_t position)
      : env_(env), path_(path), bytes_(bytes), position_(position) {
    ++env_.openCounts_[path_];
    ++env_.openFiles_;
  }
  ~StringFile() override {
    // Close has already released the counts, and a second release would make another open file of
    // the path look closed.
    if (!closed_) Release();
  }

  void Write(const char* data, std::size_t length) override {
    Require(!closed_, "a write after closing");
    const auto failing = env_.failingWrites.find(path_);
    // Tested before the length, so even an empty write fails here. The path is remembered so that
    // Publish refuses the draft, even if the caller swallows this exception.
    if (failing != env_.failingWrites.end()) {
      env_.failedDrafts_.insert(path_);
      throw Failure(failing->second, "cannot write " + path_);
    }
    if (length == 0) return;  // an empty write may carry no pointer
    if (bytes_.size() < position_ + length) bytes_.resize(position_ + length);
    std::memcpy(bytes_.data() + position_, data, length);
    position_ += length;
  }

  void Close() override {
    Require(!closed_, "a file closed twice");
    closed_ = true;
    Release();
  }

 private:
  void Release() {
    --env_.openCounts_[path_];
    --env_.openFiles_;
  }

  MemoryEnv& env_;
  std::string path_;
  // Refers to a string inside a map of the Env. Adding other paths leaves it where it is, but
  // erasing its entry would leave it dangling, which is why Publish, Discard and Delete do not
  // erase the entry of an open file.
  std::string& bytes_;
  std::size_t position_;
  bool closed_ = false;
};

MemoryEnv::~MemoryEnv() {
  Require(openFiles_ == 0, "the Env destroyed while a file is open");
}

std::unique_ptr<ReadableFile> MemoryEnv::OpenForReading(
    std::string_view dosPath) {
  const auto file = files.find(dosPath);
  if (file == files.end()) {
    throw Failure(FailureNumber::kFileNotFound,
                  "file not found: " + std::string(dosPath));
  }
  ++openedForReading_;
  return std::make_unique<CountedReadableFile>(*this, dosPath, file->second);
}

std::unique_ptr<ReadableFile> MemoryEnv::OpenHostFile(
    std::string_view hostPath) {
  if (!files.contains(hostPath)) return nullptr;
  return OpenForReading(hostPath);
}

bool MemoryEnv::IsOpen(std::string_view dosPath) const {
  const auto open = openCounts_.find(dosPath);
  return open != openCounts_.end() && open->second > 0;
}

Text MemoryEnv::SpellingOnHost(std::string_view dosPath, std::size_t from) {
  const auto spelled = spellings.find(dosPath);
  if (spelled == spellings.end()) return Text(dosPath);
  // With the path "BOX/PAGE" and a `from` of 4, the spelling "BOX/page" passes and "box/page"
  // aborts.
  Require(spelled->second.compare(0, from, dosPath.substr(0, from)) == 0,
          "a spelling that changes what comes before its start");
  return spelled->second;
}

class MemoryEnv::WorkingDirectoryLock final : public RunLock {
 public:
  explicit WorkingDirectoryLock(MemoryEnv& env) : env_(env) {
    env_.locked_ = true;
  }
  ~WorkingDirectoryLock() override { env_.locked_ = false; }

 private:
  MemoryEnv& env_;
};

std::unique_ptr<RunLock> MemoryEnv::LockWorkingDirectory() {
  if (locked_) {
    throw Failure(FailureNumber::kSharingViolation,
                  "the working directory is locked");
  }
  return std::make_unique<WorkingDirectoryLock>(*this);
}

std::unique_ptr<WritableFile> MemoryEnv::OpenForWriting(
    std::string_view dosPath, WriteMode mode) {
  const std::string path(dosPath);
  if (IsOpen(path)) {
    throw Failure(FailureNumber::kFileAlreadyOpen,
                  "file already open: " + path);
  }
  const auto draft = drafts_.find(path);
  if (mode == WriteMode::kAppend) {
    std::string& bytes = draft != drafts_.end() ? draft->second : files[path];
    return std::make_unique<StringFile>(*this, path, bytes,
                                        AppendPosition(bytes));
  }
  if (readOnly.count(path) > 0) {
    throw Failure(FailureNumber::kAccessDenied, "read-only: " + path);
  }
  // If the page holds A, B is waiting and the new version is A again, Publish would take it for
  // unchanged and Commit would then put the older B in place. With B in place first, A is seen as
  // a change.
  if (waiting_.count(path) > 0) PutWaitingInPlace();
  failedDrafts_.erase(path);
  std::string& bytes = drafts_[path];
  bytes.clear();
  return std::make_unique<StringFile>(*this, path, bytes, 0);
}

void MemoryEnv::Publish(std::string_view dosPath) {
  Require(!IsOpen(dosPath), "a page published while it is open");
  const auto draft = drafts_.find(dosPath);
  Require(draft != drafts_.end(), "a page published that was not begun");
  std::string bytes = std::move(draft->second);
  const std::string path = draft->first;
  drafts_.erase(draft);
  // The draft is already gone at this point, so a page that failed must be begun again before it
  // can be published.
  if (failedDrafts_.erase(path) > 0) {
    throw Failure(FailureNumber::kDiskFull, "not written whole: " + path);
  }
  const auto page = files.find(path);
  if (page != files.end() && page->second == bytes) {
    ++unchangedPages_;
    return;
  }
  waiting_[path] = std::move(bytes);
}

void MemoryEnv::Discard(std::string_view dosPath) {
  const auto draft = drafts_.find(dosPath);
  if (draft == drafts_.end()) return;
  Require(!IsOpen(dosPath), "a page discarded while it is open");
  failedDrafts_.erase(draft->first);
  drafts_.erase(draft);
}

void MemoryEnv::PutWaitingInPlace() {
  // A version that cannot be placed is dropped, not tried again. Its failure is stored because
  // OpenForWriting and Delete also come here and have no way to return it; the next Commit hands
  // it over once.
  for (auto& [path, bytes] : waiting_) {
    if (failingCommits.count(path) > 0) {
      lateFailures_.emplace_back(FailureNumber::kDiskFull,
                                 "cannot publish " + path);
    } else {
      files[path] = std::move(bytes);
    }
  }
  waiting_.clear();
}

std::vector<Failure> MemoryEnv::Commit() {
  PutWaitingInPlace();
  std::vector<Failure> failures;
  failures.swap(lateFailures_);
  return failures;
}

void MemoryEnv::Delete(std::string_view dosPath) {
  // The draft goes even when the deletion then fails. A waiting version is put in place first: a
  // page that exists only there can then be deleted, and a later Commit cannot bring it back.
  Discard(dosPath);
  if (waiting_.count(dosPath) > 0) PutWaitingInPlace();
  const auto file = files.find(dosPath);
  if (file == files.end()) {
    throw Failure(FailureNumber::kFileNotFound,
                  "file not found: " + std::string(dosPath));
  }
  if (IsOpen(dosPath) || readOnly.count(dosPath) > 0) {
    throw Failure(FailureNumber::kAccessDenied,
                  "cannot delete " + std::string(dosPath));
  }
  files.erase(file);
}

std::string WrittenPage(const std::function<void(TextWriter&)>& write) {
  MemoryEnv env;
  TextWriter page(env);
  page.Open("PAGE", WriteMode::kCreate);
  write(page);
  page.Close();
  env.Publish("PAGE");
  Require(env.Commit().empty(), "the page cannot take its place");
  return env.files.at("PAGE");
}

}  // namespace boardbook::testing
