#include "text/text_writer.h"

#include <cassert>

namespace boardbook {

TextWriter::TextWriter() : buffer_(new char[kBufferSize]) {}

TextWriter::~TextWriter() { Abandon(); }

void TextWriter::Open(std::unique_ptr<WritableFile> file) {
  assert(!IsOpen());
  used_ = 0;
  file_ = std::move(file);
}

void TextWriter::Flush() {
  if (used_ == 0) return;
  const std::size_t length = used_;
  used_ = 0;  // on a failure the buffered bytes are lost, not retried
  file_->Write(buffer_.get(), length);
}

void TextWriter::WriteSlow(std::string_view text) {
  Flush();
  if (text.size() >= kBufferSize) {
    file_->Write(text.data(), text.size());
  } else {
    std::memcpy(buffer_.get(), text.data(), text.size());
    used_ = text.size();
  }
}

void TextWriter::Close() {
  if (!IsOpen()) return;
  std::unique_ptr<WritableFile> file = std::move(file_);
  const std::size_t length = used_;
  used_ = 0;
  // A failing write releases the file on the way out.
  if (length > 0) file->Write(buffer_.get(), length);
  file->Close();
}

void TextWriter::Abandon() {
  used_ = 0;
  file_.reset();
}

}  // namespace boardbook
