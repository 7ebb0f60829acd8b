#include "publish/change_batch.h"

#include <utility>

namespace boardbook {

void ChangeBatch::Add(PendingChange change) {
  byPage_.emplace(KeyOf(change.page), changes_.size());
  changes_.push_back(std::move(change));
}

std::optional<PendingChange> ChangeBatch::Take(const PageKey& key) {
  const auto found = byPage_.find(key);
  if (found == byPage_.end()) return std::nullopt;
  std::optional<PendingChange> change = std::move(changes_[found->second]);
  changes_[found->second].reset();
  byPage_.erase(found);
  return change;
}

void ChangeBatch::Clear() {
  changes_.clear();
  byPage_.clear();
}

}  // namespace boardbook
