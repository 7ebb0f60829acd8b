/*
 * Builds both forms of a version file's name and recognises them by the same suffix and digit
 * count, so that VersionFiles::RemoveVersionsOf finds the names made here.
 */
#include "publish/version_names.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "platform/dos_path.h"
#include "text/text.h"

namespace boardbook {
namespace {

constexpr std::string_view kVersionSuffix = ".boardbook2html-new";
constexpr std::size_t kRandomDigits = 16;

bool IsLowerHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::string VersionNameOf(std::string_view pageName) {
  return JoinTexts({".", pageName, kVersionSuffix}, "version name");
}

std::string RandomVersionNameOf(std::string_view pageName) {
  std::uint64_t random = 0;
  // With GRND_NONBLOCK the call fails rather than waits for the kernel's random source; the mix
  // below then suffices, since CreateVersion tries again when a name is taken.
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
             static_cast<std::uint64_t>(std::time(nullptr)) ^
             reinterpret_cast<std::uintptr_t>(&random);
  }
  std::string part(kRandomDigits, '0');
  // Sixteen digits of 4 bits use up all 64, lowest first: a number ending in 2f gives a part
  // beginning "f2".
  for (char& digit : part) {
    digit = LowerHexDigit(random & 15);
    random >>= 4;
  }
  return JoinTexts({".", pageName, ".", part, kVersionSuffix}, "version name");
}

bool IsVersionNameOf(std::string_view entryName, std::string_view pageName) {
  // "." NAME, then "" or "." and 16 digits, then the suffix.
  if (entryName.size() < 1 + pageName.size() + kVersionSuffix.size() ||
      entryName.front() != '.' ||
      FoldName(entryName.substr(1, pageName.size())) != FoldName(pageName) ||
      !entryName.ends_with(kVersionSuffix)) {
    return false;
  }
  // The size test above keeps this length from wrapping. For "list.htm", a plain version name has
  // 28 characters, and 28 - 1 - 8 - 19 leaves 0; a random one has 45 and leaves 17.
  const std::string_view middle = entryName.substr(
      1 + pageName.size(),
      entryName.size() - 1 - pageName.size() - kVersionSuffix.size());
  return middle.empty() ||
         (middle.size() == 1 + kRandomDigits && middle.front() == '.' &&
          std::all_of(middle.begin() + 1, middle.end(), IsLowerHexDigit));
}

}  // namespace boardbook
