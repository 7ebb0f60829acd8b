// A readable file over bytes in memory that hands them out in pieces of
// chosen sizes, so that every buffer boundary of a reader can be exercised.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "text/env.h"

namespace boardbook::fuzz {

class MemoryFile final : public ReadableFile {
 public:
  // Each Read hands out at most the next of `pieceSizes` bytes (taken in
  // turn, over and over; each at least 1); with none, as many as asked.
  // The bytes must outlive the file.
  explicit MemoryFile(std::string_view bytes,
                      std::vector<std::size_t> pieceSizes = {})
      : bytes_(bytes), pieceSizes_(std::move(pieceSizes)) {}

  // A reader asks for room, and once it has been told that the file has
  // ended it never asks again.
  std::size_t Read(char* buffer, std::size_t capacity) override {
    FUZZ_CHECK(capacity > 0);
    FUZZ_CHECK(!endReported_);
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

  std::uint64_t Length() const override { return bytes_.size(); }

  std::size_t reads() const { return reads_; }

 private:
  std::string_view bytes_;
  std::vector<std::size_t> pieceSizes_;
  std::size_t nextPiece_ = 0;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
  bool endReported_ = false;
};

}  // namespace boardbook::fuzz
