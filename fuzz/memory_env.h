// An Env whose files are byte strings in memory: `files` to be read, and
// `written` for what is written. It counts the files it has open for
// reading, so that a caller can be held to closing them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "memory_file.h"
#include "text/env.h"
#include "text/failure.h"

namespace boardbook::fuzz {

class MemoryEnv final : public Env {
 public:
  // Files by their exact path text; the bytes must outlive the Env.
  std::map<std::string, std::string_view, std::less<>> files;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override {
    const auto file = files.find(dosPath);
    if (file == files.end()) {
      throw Failure(FailureNumber::kFileNotFound, std::string(dosPath));
    }
    ++opened_;
    return std::make_unique<CountedFile>(file->second, openFiles_);
  }

  // Written files by their exact path text.
  std::map<std::string, std::string, std::less<>> written;

  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode mode) override {
    std::string& bytes = written[std::string(dosPath)];
    if (mode == WriteMode::kCreate) bytes.clear();
    return std::make_unique<StringFile>(bytes);
  }

  void Delete(std::string_view dosPath) override {
    throw Failure(FailureNumber::kAccessDenied, std::string(dosPath));
  }

  int openFiles() const { return openFiles_; }
  int opened() const { return opened_; }

 private:
  class CountedFile final : public ReadableFile {
   public:
    CountedFile(std::string_view bytes, int& openFiles)
        : file_(bytes), openFiles_(openFiles) {
      ++openFiles_;
    }
    ~CountedFile() override { --openFiles_; }
    std::size_t Read(char* buffer, std::size_t capacity) override {
      return file_.Read(buffer, capacity);
    }
    std::uint64_t Length() const override { return file_.Length(); }

   private:
    MemoryFile file_;
    int& openFiles_;
  };

  // Appends to a string of `written`; writes need not have a pointer when
  // they have no bytes.
  class StringFile final : public WritableFile {
   public:
    explicit StringFile(std::string& bytes) : bytes_(bytes) {}
    void Write(const char* data, std::size_t length) override {
      FUZZ_CHECK(!closed_);
      if (length > 0) bytes_.append(data, length);
    }
    void Close() override { closed_ = true; }

   private:
    std::string& bytes_;
    bool closed_ = false;
  };

  int openFiles_ = 0;
  int opened_ = 0;
};

}  // namespace boardbook::fuzz
