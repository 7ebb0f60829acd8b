// The changes a run has made to its pages and that wait for its commit, in
// the order they were made, at most one for each page.
//
// Memory: a change holds about 300 bytes (its page's path, names and
// directory, and its place in the index by page), so a first run over 5,000
// boards holds 1.5 MB of them until its commit.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "publish/version_files.h"
#include "publish/version_writer.h"

namespace boardbook {

struct PendingChange {
  enum class Kind {
    kReplace,  // `version` takes the page's place
    kDelete,   // the page goes
  };
  Kind kind;
  PageLocation page;
  ReadyVersion version;  // kReplace only
};

class ChangeBatch {
 public:
  // Adds `change` after the others. Requires no change of its page waiting
  // (see Take).
  void Add(PendingChange change);

  // Takes the change waiting for the page `key` out of the batch, if there
  // is one.
  std::optional<PendingChange> Take(const PageKey& key);

  // The changes waiting, in the order they were added.
  template <typename Visit>
  void ForEach(const Visit& visit) const {
    for (const std::optional<PendingChange>& change : changes_) {
      if (change) visit(*change);
    }
  }

  bool empty() const { return byPage_.empty(); }
  void Clear();

 private:
  // In the order added; a change taken out leaves an empty place.
  std::vector<std::optional<PendingChange>> changes_;
  std::map<PageKey, std::size_t> byPage_;
};

}  // namespace boardbook
