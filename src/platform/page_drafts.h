// How a page's new version is written and published: the version ("draft")
// is written beside the page, unseen, and takes the page's place in one step
// when it is published, so that a reader of the page sees either the page as
// it was or the new one, never a part. A draft never published is discarded.
//
// A draft is the file ".NAME.boardbook2html-new" beside the page NAME (a name
// that no mailbox file can have), created for the run alone, with the old
// page's permission bits (and, for root, its owner); it is renamed over NAME
// when it is published. A run that is killed leaves at most these files, and
// the next run that writes or deletes the page removes its one.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/path_lookup.h"
#include "text/env.h"

namespace boardbook {

// The user and group a process writes pages as.
struct RunningUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

class PageDrafts {
public:
  // `lookup` must outlive the drafts.
  explicit PageDrafts(PathLookup &lookup);
  // Discards every draft.
  ~PageDrafts();
  PageDrafts(const PageDrafts &) = delete;
  PageDrafts &operator=(const PageDrafts &) = delete;

  // True when a draft was begun for `dosPath` and not published or
  // discarded since.
  bool Has(std::string_view dosPath) const;

  // Throws Failure 55 when the draft of `dosPath` has a stream open.
  // Requires Has(dosPath).
  void CheckNoStreamOpen(std::string_view dosPath) const;

  // True when `found`, a page in any letter case when it is not there yet,
  // is the page of a draft begun for another path.
  bool IsPageOfADraft(const FoundEntry &found);

  // Begins the draft of the page `found` for `dosPath`: an empty file beside
  // it with the page's permission bits (and, when `user` is root, its
  // owner), or those that the umask gives a new page. Requires no draft for `dosPath`, and
  // `found` a regular file or missing. A draft left by a run that was
  // stopped short is replaced. Throws Failure when it cannot be created.
  std::unique_ptr<WritableFile> Begin(const std::string &dosPath,
                                      const FoundEntry &found,
                                      const RunningUser &user);

  // A stream that continues the draft of `dosPath` from where appending
  // starts (see kEndMarkWindow). Requires Has(dosPath) and no
  // stream of it open.
  std::unique_ptr<WritableFile> Reopen(std::string_view dosPath);

  // Closes the draft of `dosPath`, if there is one, and removes its file;
  // never fails.
  void Discard(std::string_view dosPath);

  // Puts the draft of `dosPath` in its page's place. Requires Has(dosPath).
  // Throws Failure when its stream is still open or the page cannot be
  // replaced; the draft is discarded then.
  void Publish(std::string_view dosPath);

  // Removes the file of a draft that a run stopped short left beside the
  // page `pageName` of `directory`; never fails.
  static void RemoveLeftover(const HostDirectory &directory,
                             const std::string &pageName);

  // A page's draft; shared with its stream.
  struct Draft;

private:
  // The directory that holds `draft`, or nothing when it cannot be found as
  // it was. Requires the draft's file open.
  DirectoryRef DirectoryOf(const Draft &draft);
  // Closes `draft` and removes its file; never fails.
  void Close(Draft &draft);

  PathLookup &lookup_;
  // The drafts begun and not yet published, by the path they were begun for.
  std::map<std::string, std::shared_ptr<Draft>, std::less<>> drafts_;
  const mode_t umask_;
};

} // namespace boardbook
