// The host's file system, behind one narrow interface.
//
// Paths are the mailbox's own DOS-style texts ("C:\BOX\INFO\ALL\list.bcm");
// an Env maps them onto the host's file system. Every failure is thrown as a
// `Failure` with the failure number of the mailbox's table. Tests use an Env
// in memory, or wrap one to inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// A file open for writing, unbuffered: every Write reaches the host.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `length` bytes or throws Failure (61 when the disk is full).
  virtual void Write(const char* data, std::size_t length) = 0;

  // Closes the file; throws Failure when the host reports an error. After a
  // call, successful or not, the file counts as closed. Destroying an open
  // file closes it and ignores any error.
  virtual void Close() = 0;
};

enum class WriteMode {
  kCreate,  // begin a new version of the page (see OpenForWriting)
  kAppend,  // continue it; a file of which no version was begun is
            // created if missing, otherwise written from the first Ctrl-Z
            // within its last 128 bytes, or from its end when there is none
};

// A lock that keeps other runs out, held until it is destroyed.
class RunLock {
 public:
  virtual ~RunLock() = default;
};

// Pages are published whole: a version of a page is written beside it,
// unseen, and takes the page's place in one step when it is published, so
// that a reader of the page sees either the page as it was or the new one,
// never a part. A version that is never published is discarded, and one
// whose writing failed is never published: the page stays as it was. A page
// whose new version is byte for byte its content is left alone.
class Env {
 public:
  virtual ~Env() = default;

  // Opens an existing file for reading.
  // Throws Failure 64, 76, 53, 75, 70 (and others) as the path demands.
  virtual std::unique_ptr<ReadableFile> OpenForReading(
      std::string_view dosPath) = 0;

  // Opens a page for writing. kCreate begins a new, empty version of the
  // page, which stays unseen until Publish and Commit; a version begun before
  // and not published is discarded, and one published and waiting is put in
  // place first. kAppend opens the version begun for more
  // writing, after what it holds (under the Ctrl-Z rule of WriteMode).
  // Throws Failure 55 when the page is open (for reading or writing) through
  // this Env, 75 when the running user may not write it or it is no regular
  // file (a FIFO, socket or device, which is never written), and 64, 76,
  // 67, 70, 61 as the host demands.
  virtual std::unique_ptr<WritableFile> OpenForWriting(std::string_view dosPath,
                                                       WriteMode mode) = 0;

  // Takes an exclusive advisory lock on the current directory, the
  // mailbox's, without waiting for it. Throws Failure 70 when another run
  // holds it. Returns nullptr when the host cannot lock the directory.
  virtual std::unique_ptr<RunLock> LockWorkingDirectory() = 0;

  // Marks the version of the page begun by OpenForWriting as complete. It
  // takes the page's place at the latest in the next Commit, its bytes on
  // the disk before; a version equal to the page leaves the page untouched.
  // Requires it begun and not open. Throws Failure when a write to it failed
  // or it cannot be made ready to replace the page; the version is
  // discarded then and the page stays as it was.
  virtual void Publish(std::string_view dosPath) = 0;

  // Discards the version of the page begun and not published, if there is
  // one; the page stays as it was. Never fails.
  virtual void Discard(std::string_view dosPath) = 0;

  // Puts every version published since the last Commit in its page's place
  // and flushes the directories that received them. Some of them may have
  // been put in place earlier, when many were waiting or when a page
  // waiting was written again or deleted. Returns one Failure for each page
  // that could not be replaced and kept its old content.
  virtual std::vector<Failure> Commit() = 0;

  // Deletes a page, and discards a version of it begun and not published; a
  // version of it published and waiting is put in place first. Throws
  // Failure when it cannot (missing, a directory, access refused); a page
  // that the running user may not write, or that is no regular file or
  // link, is kept, with Failure 75.
  virtual void Delete(std::string_view dosPath) = 0;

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

}  // namespace boardbook
