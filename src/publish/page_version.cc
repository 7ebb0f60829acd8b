/*
 * Commits through a local owner, so the draft dies even on throw.
 */
#include "publish/page_version.h"

namespace boardbook {

void PageVersion::Commit() {
  const std::unique_ptr<PageDraft> draft = std::move(draft_);
  draft->Commit();
}

}  // namespace boardbook
