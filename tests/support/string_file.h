// A writable file over a string, for writers tested without a store.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "support/contract.h"
#include "text/text_writer.h"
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

// What `write` puts on a page written through a TextWriter.
inline std::string WrittenPage(const std::function<void(TextWriter&)>& write) {
  std::string bytes;
  TextWriter page;
  page.Open(std::make_unique<StringFile>(bytes));
  write(page);
  page.Close();
  return bytes;
}

}  // namespace boardbook::testing
