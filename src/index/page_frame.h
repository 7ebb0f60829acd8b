// The frame that every page shares: the head before its entries and the foot
// after them.
#pragma once

#include <string_view>

#include "text/text_writer.h"

namespace boardbook {

// Writes the page head with `pageTitle`, unchanged, in the title and the
// heading. Requires an open stream; leaves it at the start of a line.
void PageHead(TextWriter& pageStream, std::string_view pageTitle);

// Writes the page foot. Requires an open stream.
void PageFoot(TextWriter& pageStream);

}  // namespace boardbook
