// The date and time of a message code as a calendar date and time: the
// reading of the feeds, beside the texts that the page shows.
#pragma once

#include <optional>
#include <string_view>

#include "platform/civil_time.h"

namespace boardbook {

// The date and time that positions 1 to 6 of `code` decode to, by the
// rules of DecodeMessageCode, when they are a real date of the Gregorian
// calendar and a time of day from 00:00:00 to 23:59:59; nullopt when they
// are not (month 0 or 13, day 0 or 35, February 30, hour 24, minute 61, a
// second of 60 or more, any negative value) or the code is shorter than 6
// characters.
std::optional<CivilTime> MessageDateTime(std::string_view code);

}  // namespace boardbook
