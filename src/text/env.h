// The host's file system as the run reads it, behind one narrow interface.
//
// Paths are the mailbox's own DOS-style texts ("C:\BOX\INFO\ALL\list.bcm");
// an Env maps them onto the host's file system. Every failure is thrown as a
// `Failure` with the failure number of the mailbox's table. Tests use an Env
// in memory, or wrap one (EnvWrapper) to inject faults. Pages are written
// through a page store (publish/page_store.h), never through the Env.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {

// A file open for reading. Closing happens on destruction and never fails.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `capacity` bytes into `buffer`; returns how many were read,
  // 0 only at the end of the file. Throws Failure on a read error.
  virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;

  // The file's length in bytes, as it was when it was opened.
  virtual std::uint64_t Length() const = 0;

  // True for a regular file. A FIFO, socket or device has no length, and
  // its reads may wait for a writer for ever.
  virtual bool IsRegular() const = 0;

  // The file as reports name it: the path it was opened by and, when it
  // differs, where the host found it.
  virtual std::string name() const = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens an existing file for reading.
  // Throws Failure 64, 76, 53, 75, 70 (and others) as the path demands.
  virtual std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) = 0;

  // Opens a file of the host for reading by its host path ("/etc/x.conf"),
  // taken as it is spelled: no DOS path mapping, no lookup without regard to
  // case; a symbolic link is followed. For the program's own files, not the
  // mailbox's. Returns nullptr when there is no such file (no entry of that
  // name, or a directory of the path missing). Throws Failure when it is
  // there but is not a regular file or cannot be opened (75, 53 ...).
  virtual std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) = 0;

  // `dosPath` with every name in it from position `from` (0 for the first
  // byte) on that is found on the host written as the entry found is
  // spelled there: "INFO\ALL\list.htm" from 5 may give "INFO\all\LIST.HTM".
  // A name differs from its spelling only in the case of the letters a to
  // z, or stands for the entry of its 8.3 short form; a symbolic link is
  // spelled as the link's own name. Everything else stays as it stands:
  // what comes before `from`, the separators, a drive letter, empty names,
  // "." and "..", a name that a following ".." cancels (it is never looked
  // up) and a final name that matches nothing. Requires `from` at the start
  // of a name or of the text. Throws Failure as OpenForReading does when a
  // directory of the path cannot be found.
  virtual Text SpellingOnHost(std::string_view dosPath, std::size_t from) = 0;
};

// An Env that hands every call to another one; a fault injector derives
// from it and overrides the one call it breaks.
class EnvWrapper : public Env {
 public:
  // `target` must outlive the wrapper.
  explicit EnvWrapper(Env& target) : target_(target) {}

  std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) override {
    return target_.OpenForReading(dosPath);
  }
  std::unique_ptr<ReadableFile> OpenHostFile(
      std::string_view hostPath) override {
    return target_.OpenHostFile(hostPath);
  }
  Text SpellingOnHost(std::string_view dosPath, std::size_t from) override {
    return target_.SpellingOnHost(dosPath, from);
  }

  Env& target() const { return target_; }

 private:
  Env& target_;
};

}  // namespace boardbook
