/*
 * Collects bytes in one fixed buffer and hands them to the open file when room runs short or at
 * Close. Only Close saves the last buffered bytes: Abandon, and with it the destructor, drops
 * them. Writes to the file go through one helper that notes a Failure in `failed_` before passing
 * it on.
 */
#include "text/text_writer.h"

#include <cassert>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {

TextWriter::TextWriter(Env& env)
    : env_(env), buffer_(new char[kBufferSize]) {}

TextWriter::~TextWriter() { Abandon(); }

void TextWriter::Open(std::string_view dosPath, WriteMode mode) {
  assert(!IsOpen());
  used_ = 0;
  failed_ = false;
  file_ = env_.OpenForWriting(dosPath, mode);
}

void TextWriter::Flush() {
  if (used_ == 0) return;
  const std::size_t length = used_;
  used_ = 0;  // on a failure the buffered bytes are lost, not retried
  WriteToFile(*file_, buffer_.get(), length);
}

void TextWriter::WriteSlow(std::string_view text) {
  // Earlier bytes go out first, or a large text written directly would overtake them in the file.
  Flush();
  if (text.size() >= kBufferSize) {
    WriteToFile(*file_, text.data(), text.size());
  } else {
    std::memcpy(buffer_.get(), text.data(), text.size());
    used_ = text.size();
  }
}

void TextWriter::Close() {
  if (!IsOpen()) return;
  // Taking the file out of the member first makes IsOpen() false even when a write or the closing
  // below throws.
  std::unique_ptr<WritableFile> file = std::move(file_);
  const std::size_t length = used_;
  used_ = 0;
  // A failing write releases the file on the way out.
  if (length > 0) WriteToFile(*file, buffer_.get(), length);
  try {
    file->Close();
  } catch (const Failure&) {
    failed_ = true;
    throw;
  }
}

void TextWriter::WriteToFile(WritableFile& file, const char* data,
                             std::size_t length) {
  try {
    file.Write(data, length);
  } catch (const Failure&) {
    failed_ = true;
    throw;
  }
}

void TextWriter::Abandon() {
  used_ = 0;
  file_.reset();
}

}  // namespace boardbook
