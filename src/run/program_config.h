// The program's own configuration file (by default
// /etc/boardbook2html.conf), which the operator keeps beside the mailbox's
// files: settings of this converter that the mailbox knows nothing of.
//
// The file is text with LF or CR LF line ends. A line that begins with "#"
// and an empty line are ignored. Every other line is a setting in the
// mailbox's own style: its key (in any letter case), one blank, and its
// value up to the end of the line, without the blanks and tabs that end the
// line. The keys: HOMEPAGEURL, the server's home page that the index page
// links to, USER, the mailbox's account that a run started as root takes
// on (see run/run_account.h), and CODEPAGE, the number of the DOS code page
// that the mailbox's texts are written in, and the feeds' settings: FEED,
// the number of newest messages in each feed, which turns the feeds on,
// BASEURL, the absolute URL of the directory that serves the INFOPATH
// directory, which the feeds need, and TIMEZONE, the tz database zone in
// which the message codes count their times. A later line replaces an
// earlier one.
//
// The file is the operator's, not the mailbox's: it is read before the run
// takes on the mailbox's account, with the rights the program started
// with.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "calendar/time_zone.h"
#include "text/env.h"

namespace boardbook {

// Where the configuration comes from, and what holds without it.
struct ConfigSource {
  std::string hostPath;  // a path of the host, taken as it is spelled
  // Named by the operator (--config): a missing file is a failure rather
  // than the defaults.
  bool mustExist = false;
  std::string defaultHomepageUrl;
};

// The most messages a feed may hold.
inline constexpr int kMaxFeedEntries = 1000;

// The settings of the feeds, which FEED turns on.
struct FeedConfig {
  int entryCount;  // the newest messages of each feed: 1 to kMaxFeedEntries
  // An absolute http: or https: URL that ends with "/", of the directory
  // that serves INFOPATH: no user name or password, query or fragment.
  std::string baseUrl;
  // The zone of TIMEZONE, or else the host's local zone.
  std::shared_ptr<const TimeZone> timeZone;
};

struct ProgramConfig {
  std::string homepageUrl;
  std::optional<std::string> user;  // the account named by USER
  // Without one the pages have the mailbox's bytes as they are.
  std::optional<CodePage> codePage = std::nullopt;
  // Without FEED there are no feeds.
  std::optional<FeedConfig> feed = std::nullopt;
};

// Reads the configuration of `source` through `env`. A missing file gives
// the defaults unless it must exist. Throws Failure, naming the file and,
// for its content, the line (from 1), when the file cannot be opened or
// read, when it must exist and does not, when a line is neither a comment
// nor a known setting or is longer than kMaxTextLength, when a code page is
// not one that LoadCodePage finds, when a URL is
// empty or holds a byte below 33, a double quote, "<" or ">" (it is written
// into a double-quoted attribute and as the link's text), when an
// account name is empty or holds a blank or control character, when FEED is
// not a number from 1 to kMaxFeedEntries, when BASEURL is not a URL of the
// form of FeedConfig::baseUrl, when TIMEZONE names no zone that
// LoadNamedTimeZone reads through `env`, and when FEED is given without
// BASEURL; a failure's text quotes the line as the file holds it. Nothing
// is open when it returns.
ProgramConfig ReadProgramConfig(Env& env, const ConfigSource& source);

}  // namespace boardbook
