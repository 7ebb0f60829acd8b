// A writable file over a string, for writers tested without a store.
#pragma once

#include <cstddef>
#include <string>

#include "support/contract.h"
#include "text/writable_file.h"

namespace boardbook::testing {

// Appends every write to `bytes`, which must outlive it.
class StringFile final : public WritableFile {
 public:
  explicit StringFile(std::string& bytes) : bytes_(bytes) {}

  void Write(const char* data, std::size_t length) override {
    Require(!closed_, "a write after closing");
    bytes_.append(data, length);
  }
  void Close() override {
    Require(!closed_, "a file closed twice");
    closed_ = true;
  }

 private:
  std::string& bytes_;
  bool closed_ = false;
};

}  // namespace boardbook::testing
