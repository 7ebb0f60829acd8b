// Reading init.bcm: nothing in its content is an error (only a line longer
// than a text can hold fails, with number 5), the fields come out exactly as
// the settings rules give them, all in capitals and without "/", and the
// file is closed again on every way out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "reference_settings.h"
#include "run/settings.h"
#include "support/memory_env.h"
#include "text/failure.h"

namespace boardbook::fuzz {
namespace {

bool HasSmallLetters(std::string_view text) {
  for (const char byte : text) {
    if (byte >= 'a' && byte <= 'z') return true;
  }
  return false;
}

}  // namespace
}  // namespace boardbook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace boardbook;
  using namespace boardbook::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ReferenceSettings expected = ReadSettingsByRules(bytes);

  testing::MemoryEnv env;
  env.files["init.bcm"] = std::string(bytes);
  Settings settings;
  bool failed = false;
  try {
    settings = ReadSettings(env);
  } catch (const Failure& failure) {
    FUZZ_CHECK(failure.number() == FailureNumber::kInvalidArgument);
    failed = true;
  }
  FUZZ_CHECK(env.openedForReading() == 1);
  FUZZ_CHECK(env.openFiles() == 0);
  FUZZ_CHECK(failed == expected.lineTooLong);
  if (failed) return 0;

  FUZZ_CHECK(!HasSmallLetters(settings.infoPath));
  FUZZ_CHECK(!HasSmallLetters(settings.boxAddress));
  FUZZ_CHECK(!HasSmallLetters(settings.boxHeader));
  FUZZ_CHECK(settings.infoPath.find('/') == Text::npos);
  FUZZ_CHECK(settings.infoPath == expected.infoPath);
  FUZZ_CHECK(settings.boxAddress == expected.boxAddress);
  FUZZ_CHECK(settings.boxHeader == expected.boxHeader);
  return 0;
}
