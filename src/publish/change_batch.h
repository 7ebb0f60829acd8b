// The changes a run has made to its pages and that wait for its commit, in
// the order they were made, at most one for each page.
//
// The batch holds every change of a run until its commit, so it keeps them
// small: each in one record of a common block, with its page's paths and
// names and 48 bytes of numbers, and an index of two to four words a
// change. A first run over 50,000 index entries peaks at 12.7 MB instead
// of 7.9 MB with no batch, about 100 bytes a change; as a structure of
// strings and pointers it took 31 MB (bench/run.sh, "index entries ...
// 50,000 entries", its peak). A record whose change is taken out leaves a
// hole, and the holes are closed once they fill half the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "publish/version_files.h"
#include "publish/version_writer.h"

namespace boardbook {

struct PendingChange {
  enum class Kind : std::uint8_t {
    kReplace,  // `version` takes the page's place
    kDelete,   // the page goes
  };
  Kind kind;
  // Where the page lies; its directory is found again when it is needed.
  PageLocation page;
  ReadyVersion version;  // kReplace only
};

class ChangeBatch {
 public:
  // Adds `change` after the others. Requires no change of its page waiting
  // (see Take).
  void Add(const PendingChange& change);

  // Takes the change waiting for the page `key` out of the batch, if there
  // is one.
  std::optional<PendingChange> Take(const PageKey& key);

  // Calls `visit` with each change waiting, in the order they were added.
  template <typename Visit>
  void ForEach(const Visit& visit) const {
    for (const std::size_t offset : offsets_) {
      if (offset != kTaken) visit(Decode(offset));
    }
  }

  bool empty() const { return waiting_ == 0; }
  void Clear();

 private:
  static constexpr std::size_t kTaken = SIZE_MAX;  // in offsets_
  static constexpr std::size_t kEmptySlot = SIZE_MAX;
  static constexpr std::size_t kFreedSlot = SIZE_MAX - 1;

  PendingChange Decode(std::size_t offset) const;
  PageKey KeyAt(std::size_t offset) const;
  // Whether the record at `offset` is a change of the page `key`.
  bool IsKeyAt(std::size_t offset, const PageKey& key) const;
  // The slot of the change of `key`, or, when it has none, the slot where
  // it would go: the first freed one on its way, or else the empty one at
  // its end.
  std::size_t SlotOf(const PageKey& key) const;
  void Index(std::size_t change);
  // Rebuilds the block without its holes, and its index.
  void CloseHoles();
  // Rebuilds the index with at least `slots` slots.
  void Reindex(std::size_t slots);

  // The records, back to back.
  std::string records_;
  // Where each change's record begins, in the order added; kTaken once it
  // is taken out.
  std::vector<std::size_t> offsets_;
  // Open addressing by the page's key: the number of a change in offsets_,
  // kEmptySlot or kFreedSlot. Never more than half full.
  std::vector<std::size_t> slots_;
  std::size_t waiting_ = 0;
  std::size_t usedSlots_ = 0;  // waiting and freed
  std::size_t takenBytes_ = 0;
};

}  // namespace boardbook
