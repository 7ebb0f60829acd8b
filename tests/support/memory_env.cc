#include "support/memory_env.h"

#include <algorithm>
#include <cstring>

#include "support/contract.h"

namespace boardbook::testing {

MemoryFile::MemoryFile(std::string_view bytes,
                       std::vector<std::size_t> pieceSizes)
    : bytes_(bytes), pieceSizes_(std::move(pieceSizes)) {
  for (const std::size_t size : pieceSizes_) {
    Require(size > 0, "a piece of 0 bytes");
  }
}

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
  Require(spelled->second.compare(0, from, dosPath.substr(0, from)) == 0,
          "a spelling that changes what comes before its start");
  return spelled->second;
}

}  // namespace boardbook::testing
