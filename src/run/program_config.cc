#include "run/program_config.h"

#include <algorithm>
#include <memory>

#include "text/failure.h"
#include "text/text.h"

namespace boardbook {
namespace {

constexpr std::string_view kHomepageUrlKey = "HOMEPAGEURL";
constexpr std::string_view kUserKey = "USER";
constexpr std::string_view kCodePageKey = "CODEPAGE";
constexpr std::string_view kFeedKey = "FEED";
constexpr std::string_view kBaseUrlKey = "BASEURL";
constexpr std::string_view kTimeZoneKey = "TIMEZONE";

// The lines of a file, LF or CR LF ended, one at a time; the memory taken
// stays within one line of kMaxTextLength bytes and a buffer.
class ConfigLines {
 public:
  ConfigLines(ReadableFile& file, const std::string& path)
      : file_(file), path_(path) {}

  // The next line without its line end, or false at the end of the file.
  // Throws Failure for a line longer than kMaxTextLength.
  bool Next(std::string& line) {
    line.clear();
    if (next_ == end_ && !Fill()) return false;
    ++lineNumber_;
    while (next_ != end_ || Fill()) {
      const char byte = *next_++;
      if (byte == '\n') break;
      // One byte more than a line may hold: the CR of a CR LF.
      if (line.size() > kMaxTextLength) throw TooLong();
      line.push_back(byte);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxTextLength) throw TooLong();
    return true;
  }

  // The file and the number of the line last given, for failure reports.
  std::string Where() const {
    return path_ + " line " + std::to_string(lineNumber_);
  }

 private:
  Failure TooLong() const {
    return Failure(FailureNumber::kInvalidArgument,
                   Where() + ": longer than " +
                       std::to_string(kMaxTextLength) + " bytes");
  }

  bool Fill() {
    if (ended_) return false;
    const std::size_t count = file_.Read(buffer_, sizeof buffer_);
    ended_ = count == 0;
    next_ = buffer_;
    end_ = buffer_ + count;
    return count > 0;
  }

  ReadableFile& file_;
  const std::string& path_;
  char buffer_[4096];
  const char* next_ = buffer_;
  const char* end_ = buffer_;
  bool ended_ = false;
  int lineNumber_ = 0;
};

// Why `name` cannot name an account ("holds a blank", ...), or an empty
// text when it can.
std::string UserNameFault(std::string_view name) {
  if (name.empty()) return "is empty";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte <= ' ' || byte == 127) {
      return "holds a blank or control character at byte " +
             std::to_string(i + 1);
    }
  }
  return "";
}

// Why `url` cannot be the home page ("holds a blank", ...), or an empty
// text when it can.
std::string HomepageUrlFault(std::string_view url) {
  if (url.empty()) return "is empty";
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    const std::string where = " at byte " + std::to_string(i + 1);
    if (byte == ' ') return "holds a blank" + where;
    if (byte < 32) {
      return "holds the control character " + std::to_string(byte) + where;
    }
    if (byte == '"' || byte == '<' || byte == '>') {
      return std::string("holds ") + static_cast<char>(byte) + where;
    }
  }
  return "";
}

// Why `count` cannot be the number of messages of a feed, or an empty text
// when it can.
std::string FeedCountFault(std::string_view count) {
  const bool digits =
      !count.empty() &&
      count.find_first_not_of("0123456789") == std::string_view::npos;
  int value = 0;
  for (std::size_t i = 0; digits && i < count.size() && value <= kMaxFeedEntries;
       ++i) {
    value = value * 10 + (count[i] - '0');
  }
  if (digits && value >= 1 && value <= kMaxFeedEntries) return "";
  return "is not a whole number from 1 to " + std::to_string(kMaxFeedEntries);
}

// Why `url` cannot be the base of the feeds' links ("does not end with
// /", ...), or an empty text when it can. Besides what a home page may not
// hold, it must be an absolute http: or https: URL of a directory, in the
// bytes that a URL may hold, and it must name no user or password: every
// reader of a feed sees it.
std::string BaseUrlFault(std::string_view url) {
  std::string fault = HomepageUrlFault(url);
  if (!fault.empty()) return fault;
  const std::size_t colon = url.find(':');
  const std::string scheme =
      colon == std::string_view::npos ? "" : AsciiUpper(url.substr(0, colon));
  if ((scheme != "HTTP" && scheme != "HTTPS") ||
      url.substr(colon + 1, 2) != "//") {
    return "is not an absolute http: or https: URL";
  }
  const std::size_t hostStart = colon + 3;
  const std::size_t pathStart = std::min(url.find('/', hostStart), url.size());
  if (pathStart == hostStart) return "names no host";
  if (url.substr(hostStart, pathStart - hostStart).find('@') !=
      std::string_view::npos) {
    return "names a user or password, which every reader of the feeds would "
           "see";
  }
  constexpr std::string_view kUrlBytes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "-._~!$&'()*+,;=:@/%";
  for (std::size_t i = hostStart; i < url.size(); ++i) {
    const char byte = url[i];
    const std::string where = " at byte " + std::to_string(i + 1);
    if (byte == '?' || byte == '#') return "holds a query or fragment" + where;
    if (byte == '%' && (i + 2 >= url.size() ||
                        !IsHexDigit(url[i + 1]) || !IsHexDigit(url[i + 2]))) {
      return "holds a % without two hex digits" + where;
    }
    const bool hostBracket = (byte == '[' || byte == ']') && i < pathStart;
    if (kUrlBytes.find(byte) == std::string_view::npos && !hostBracket) {
      return static_cast<unsigned char>(byte) > 127
                 ? "holds a byte above 127" + where + " (write it as %XX)"
                 : std::string("holds ") + byte + where +
                       ", which a URL cannot hold";
    }
  }
  if (url.back() != '/') return "does not end with /";
  return "";
}

// Throws the failure of the value of `key` on the line last read, which
// `fault` describes ("is empty", ...), unless `fault` is empty.
void RequireNoFault(const ConfigLines& lines, std::string_view what,
                    std::string_view key, const std::string& fault) {
  if (fault.empty()) return;
  throw Failure(FailureNumber::kInvalidArgument,
                lines.Where() + ": " + std::string(what) + " " +
                    std::string(key) + " " + fault);
}

// Loads the value of `key` on the line last read with `load`; a failure
// of it is told as that line's.
template <typename Load>
auto LoadSetting(const ConfigLines& lines, std::string_view key,
                 const Load& load) {
  try {
    return load();
  } catch (const Failure& failure) {
    throw Failure(failure.number(), lines.Where() + ": " + std::string(key) +
                                        ": " + failure.what());
  }
}

}  // namespace

ProgramConfig ReadProgramConfig(Env& env, const ConfigSource& source) {
  ProgramConfig config{source.defaultHomepageUrl, std::nullopt};
  std::optional<int> feedEntries;
  std::string feedLine;  // where FEED was set, for its report
  std::optional<std::string> baseUrl;
  std::shared_ptr<const TimeZone> timeZone;
  const std::unique_ptr<ReadableFile> file =
      env.OpenHostFile(source.hostPath);
  if (!file) {
    if (!source.mustExist) return config;
    throw Failure(FailureNumber::kFileNotFound,
                  "configuration file not found: " + source.hostPath);
  }

  ConfigLines lines(*file, source.hostPath);
  std::string line;
  while (lines.Next(line)) {
    if (line.empty() || line.front() == '#') continue;
    std::string value;
    std::string key = line;
    WordSplit(key, value, ' ');
    // Blanks and tabs that end a line are not seen in an editor: they
    // belong to no value.
    value.erase(value.find_last_not_of(" \t") + 1);
    const std::string upperKey = AsciiUpper(key);
    if (upperKey == kCodePageKey) {
      config.codePage =
          LoadSetting(lines, kCodePageKey, [&] { return LoadCodePage(value); });
    } else if (upperKey == kUserKey) {
      RequireNoFault(lines, "the account name of", kUserKey,
                     UserNameFault(value));
      config.user = std::move(value);
    } else if (upperKey == kFeedKey) {
      RequireNoFault(lines, "the number of messages of", kFeedKey,
                     FeedCountFault(value));
      feedEntries = std::stoi(value);
      feedLine = lines.Where();
    } else if (upperKey == kBaseUrlKey) {
      RequireNoFault(lines, "the URL of", kBaseUrlKey, BaseUrlFault(value));
      baseUrl = std::move(value);
    } else if (upperKey == kTimeZoneKey) {
      timeZone = LoadSetting(lines, kTimeZoneKey,
                             [&] { return LoadNamedTimeZone(env, value); });
    } else if (upperKey == kHomepageUrlKey) {
      RequireNoFault(lines, "the URL of", kHomepageUrlKey,
                     HomepageUrlFault(value));
      config.homepageUrl = std::move(value);
    } else {
      throw Failure(FailureNumber::kInvalidArgument,
                    lines.Where() + ": not a comment or a known setting (" +
                        std::string(kHomepageUrlKey) + ", " +
                        std::string(kUserKey) + ", " +
                        std::string(kCodePageKey) + ", " +
                        std::string(kFeedKey) + ", " +
                        std::string(kBaseUrlKey) + ", " +
                        std::string(kTimeZoneKey) + "): " + line);
    }
  }
  if (feedEntries) {
    if (!baseUrl) {
      throw Failure(FailureNumber::kInvalidArgument,
                    feedLine + ": " + std::string(kFeedKey) + " needs " +
                        std::string(kBaseUrlKey) +
                        ", the URL of the directory that serves INFOPATH");
    }
    config.feed = FeedConfig{*feedEntries, std::move(*baseUrl),
                             timeZone ? timeZone : HostLocalTimeZone()};
  }
  return config;
}

}  // namespace boardbook
