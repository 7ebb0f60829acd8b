// The host's files in memory, for tests, fuzz targets and benchmarks of the
// parts that work on an Env.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/env.h"
#include "text/failure.h"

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
// that the converter relies on (failure 53 for a missing file) and counts
// the files it has open, so that a caller can be held to closing them. Its
// pages are written through a MemoryPageStore.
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

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override;
  // The file of `files` by that path; nullptr when there is none.
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override;
  // The spelling that `spellings` gives the path, or the path as it
  // stands: the files are found by their exact path. Aborts when the
  // spelling changes what comes before `from`.
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override;

  // True while the file `dosPath` is open for reading.
  bool IsOpen(std::string_view dosPath) const;

  // The files open now, and how many times a file was opened for reading.
  int openFiles() const { return openFiles_; }
  int openedForReading() const { return openedForReading_; }

 private:
  class CountedReadableFile;

  std::map<std::string, int, std::less<>> openCounts_;
  int openFiles_ = 0;
  int openedForReading_ = 0;
};

}  // namespace boardbook::testing
