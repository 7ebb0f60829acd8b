// In-memory stand-ins for the host's files, for tests of the pure parts.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "text/failure.h"

namespace boardbook::testing {

// A readable file over fixed bytes that hands out at most `chunk` bytes per
// Read, so that every buffer boundary can be exercised.
class MemoryFile final : public ReadableFile {
 public:
  explicit MemoryFile(std::string bytes, std::size_t chunk = 1 << 20)
      : bytes_(std::move(bytes)), chunk_(chunk) {}

  std::size_t Read(char* buffer, std::size_t capacity) override {
    const std::size_t count =
        std::min({capacity, chunk_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::uint64_t Length() const override { return bytes_.size(); }
  std::size_t position() const { return position_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

// An Env whose files are a map from the exact path text to their bytes.
// Writing is not supported: the pure parts only read.
class MemoryEnv final : public Env {
 public:
  std::map<std::string, std::string, std::less<>> files;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override {
    const auto file = files.find(dosPath);
    if (file == files.end()) {
      throw Failure(FailureNumber::kFileNotFound, std::string(dosPath));
    }
    return std::make_unique<MemoryFile>(file->second);
  }
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode) override {
    throw Failure(FailureNumber::kAccessDenied, std::string(dosPath));
  }
  void Delete(std::string_view dosPath) override {
    throw Failure(FailureNumber::kAccessDenied, std::string(dosPath));
  }
};

}  // namespace boardbook::testing
