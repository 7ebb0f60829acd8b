// The names of the files that hold pages' new versions beside their pages.
//
// The new version of the page NAME is ".NAME.boardbook2html-new", a name no
// mailbox file can have; when something else holds that name, it takes
// ".NAME.<16 hex digits>.boardbook2html-new" instead.
#pragma once

#include <string>
#include <string_view>

namespace boardbook {

// ".NAME.boardbook2html-new" for the page `pageName`.
std::string VersionNameOf(std::string_view pageName);

// The same with 16 random hex digits before the suffix.
std::string RandomVersionNameOf(std::string_view pageName);

// True when `entryName` is either name of a new version of `pageName`,
// whose letters may be in any case.
bool IsVersionNameOf(std::string_view entryName, std::string_view pageName);

}  // namespace boardbook
