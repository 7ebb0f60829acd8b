// What a run did, for the operator's monitoring.
#pragma once

#include <cstddef>
#include <map>

#include "publish/page_store.h"

namespace boardbook {

struct RunFigures {
  std::size_t boardsSeen = 0;    // the boards and sub-boards handled
  std::size_t boardsListed = 0;  // those that got a page
  // The boards that failed, by failure number.
  std::map<int, std::size_t> boardsFailed;
  PublicationCounts pages;  // what the commit published
};

}  // namespace boardbook
