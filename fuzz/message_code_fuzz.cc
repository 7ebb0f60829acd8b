// The message-code decoder against the decoding rules, over codes of any
// length and any bytes: the same texts for every code of 6 or more
// characters, whatever follows position 6, within the room promised for
// them, and failure 5 exactly when the code is shorter than 6.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "boards/message_code.h"
#include "check.h"
#include "reference_decoder.h"
#include "text/failure.h"

namespace {

template <typename Operation>
bool FailsWithNumber5(Operation operation) {
  try {
    operation();
  } catch (const boardbook::Failure& failure) {
    return failure.number() == boardbook::FailureNumber::kInvalidArgument;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace boardbook;
  using namespace boardbook::fuzz;
  const std::string_view code(reinterpret_cast<const char*>(data), size);

  const std::optional<ReferenceDecoding> expected = DecodeByRules(code);
  // On the heap, so that a byte beyond the room is an overflow the
  // sanitizer sees.
  const std::unique_ptr<char[]> room(new char[kDecodedTextsRoom]);
  if (!expected) {
    FUZZ_CHECK(FailsWithNumber5([&] { DecodeMessageCode(code, room.get()); }));
    return 0;
  }
  const char* const begin = room.get();
  const char* end = DecodeMessageCode(code, room.get());
  const std::string decoded(begin, end);
  FUZZ_CHECK(decoded == expected->dateText + " " + expected->timeText);

  // Only the first six characters count.
  end = DecodeMessageCode(code.substr(0, 6), room.get());
  FUZZ_CHECK(std::string_view(begin, end) == decoded);
  return 0;
}
