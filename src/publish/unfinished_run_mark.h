// Whether the run before this one left new versions of pages behind.
//
// A run makes the file ".boardbook2html-unfinished" in the mailbox's
// directory before it creates its first new version, and removes it once it
// has left none of them behind: after its commit, or after a rollback that
// removed them all. A run that finds the file at its start knows that the
// run before it was killed, or lost its power, and removes that run's
// leftovers wherever it goes; a run after a complete one pays for this with
// one status call. Used only under the mailbox's lock, so that no other run
// can be making versions meanwhile.
#pragma once

namespace boardbook {

class UnfinishedRunMark {
 public:
  // Looks for the mark in the directory `directoryFd` (the mailbox's, held
  // open by the lock, which must outlive this object).
  explicit UnfinishedRunMark(int directoryFd);
  UnfinishedRunMark(const UnfinishedRunMark&) = delete;
  UnfinishedRunMark& operator=(const UnfinishedRunMark&) = delete;

  // True when the mark was there at the start: an earlier run did not
  // finish.
  bool leftByEarlierRun() const { return leftByEarlierRun_; }

  // Makes the mark, unless it is there. Where the directory cannot be
  // written it stays unmade: leftovers of this run, should it be killed,
  // are then only replaced when their pages are next written. Never fails.
  void Set();

  // Removes the mark: no run's leftovers are left to look for. Never fails.
  void Clear();

 private:
  int directoryFd_;
  bool leftByEarlierRun_;
  bool present_;
};

}  // namespace boardbook
