// Warnings about input that is read as the mailbox's rules say but can
// hardly mean what it says.
#pragma once

#include <functional>
#include <string>

namespace boardbook {

// Receives one warning: a sentence that names the file, without the
// program's name and without a line end.
using Warn = std::function<void(const std::string& warning)>;

}  // namespace boardbook
