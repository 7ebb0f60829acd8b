// The host's files in memory, for tests, fuzz targets and benchmarks of the
// parts that work on an Env.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/env.h"
#include "text/failure.h"
#include "text/text_writer.h"

namespace boardbook::testing {

// A readable file over bytes in memory that hands them out in pieces of
// chosen sizes, so that every buffer boundary of a reader can be exercised.
// A caller that asks for no room, or asks again after it has been told that
// the file has ended, aborts the process.
class MemoryFile final : public ReadableFile {
 public:
  // Each Read hands out at most the next of `pieceSizes` bytes (taken in
  // turn, over and over; each at least 1); with none, as many as asked.
  // The bytes must outlive the file.
  explicit MemoryFile(std::string_view bytes,
                      std::vector<std::size_t> pieceSizes = {});

  std::size_t Read(char* buffer, std::size_t capacity) override;
  std::uint64_t Length() const override { return bytes_.size(); }
  bool IsRegular() const override { return true; }
  std::string name() const override { return "a file in memory"; }

  std::size_t reads() const { return reads_; }
  std::size_t position() const { return position_; }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> pieceSizes_;
  std::size_t nextPiece_ = 0;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
  bool endReported_ = false;
};

// An Env whose files are byte strings by their exact path text: no folding
// of letter case, no lookup of directories. It keeps the Env's promises
// that the converter relies on: failure 53 for a missing file, 55 for a file
// opened for writing while it is open, 75 for a read-only page, appending
// from a Ctrl-Z in the last 128 bytes, a page's new version unseen in
// `files` until it is published and committed, never published when a
// write to it failed, and left alone when it equals the page; versions
// waiting put in place before their page is written again or deleted;
// failure 70 for a second lock of the working directory. It counts the
// files it has open, so that a caller can be held to closing them.
class MemoryEnv final : public Env {
 public:
  MemoryEnv() = default;
  MemoryEnv(const MemoryEnv&) = delete;
  MemoryEnv& operator=(const MemoryEnv&) = delete;
  // Aborts when a file is still open: it would outlive its bytes.
  ~MemoryEnv() override;

  // The files, to be set up before and looked at after the work.
  std::map<std::string, std::string, std::less<>> files;

  // Every file opened for reading hands out its bytes in these pieces (see
  // MemoryFile).
  std::vector<std::size_t> pieceSizes;

  // How SpellingOnHost spells these paths.
  std::map<std::string, std::string, std::less<>> spellings;

  // Writes to these files fail with the given number; the bytes are lost.
  std::map<std::string, FailureNumber, std::less<>> failingWrites;

  // Pages that may be neither written nor deleted (failure 75).
  std::set<std::string, std::less<>> readOnly;

  // Pages whose new versions cannot be put in place at Commit: they keep
  // their content, and Commit returns a failure 61 for each.
  std::set<std::string, std::less<>> failingCommits;

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override;
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                               WriteMode mode) override;
  std::unique_ptr<RunLock> LockWorkingDirectory() override;
  void Publish(std::string_view dosPath) override;
  void Discard(std::string_view dosPath) override;
  std::vector<Failure> Commit() override;
  // Throws Failure 53 for a missing file and 75 for one that is open or
  // read-only.
  void Delete(std::string_view dosPath) override;
  // The file of `files` by that path; nullptr when there is none.
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override;
  // The spelling that `spellings` gives the path, or the path as it
  // stands: the files are found by their exact path. Aborts when the
  // spelling changes what comes before `from`.
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override;

  // The new versions of pages begun and not yet published.
  const std::map<std::string, std::string, std::less<>>& drafts() const {
    return drafts_;
  }
  // The new versions published and waiting for Commit.
  const std::map<std::string, std::string, std::less<>>& waiting() const {
    return waiting_;
  }
  // How many published versions equalled their page and left it alone.
  int unchangedPages() const { return unchangedPages_; }

  // The files open now, and how many times a file was opened for reading.
  int openFiles() const { return openFiles_; }
  int openedForReading() const { return openedForReading_; }

 private:
  class CountedReadableFile;
  class StringFile;
  class WorkingDirectoryLock;

  bool IsOpen(std::string_view dosPath) const;
  // Puts every waiting version in place; the failures are kept for Commit.
  void PutWaitingInPlace();

  std::map<std::string, std::string, std::less<>> drafts_;
  std::set<std::string, std::less<>> failedDrafts_;
  std::map<std::string, std::string, std::less<>> waiting_;
  std::vector<Failure> lateFailures_;
  std::map<std::string, int, std::less<>> openCounts_;
  bool locked_ = false;
  int openFiles_ = 0;
  int openedForReading_ = 0;
  int unchangedPages_ = 0;
};

// What `write` puts on a page of a MemoryEnv, once it is published.
std::string WrittenPage(const std::function<void(TextWriter&)>& write);

}  // namespace boardbook::testing
