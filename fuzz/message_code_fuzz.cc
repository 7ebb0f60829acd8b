// The message-code decoder against the decoding rules, over codes of any
// length and any bytes: the same texts for every code of 6 or more
// characters, whatever follows position 6, whether decoded into texts or put
// in place in a page line, and failure 5 exactly when the code is shorter
// than 6.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

  if (code.empty()) {
    bool refused = false;
    try {
      CodeDigitValue(code);
    } catch (const Failure& failure) {
      refused = failure.number() == FailureNumber::kInvalidArgument;
    }
    FUZZ_CHECK(refused);
  } else {
    FUZZ_CHECK(CodeDigitValue(code.substr(0, 1)) ==
               ReferenceDigitValue(data[0]));
  }

  const std::optional<ReferenceDecoding> expected = DecodeByRules(code);
  if (!expected) {
    FUZZ_CHECK(FailsWithNumber5([code] { DecodeMessageCode(code); }));
    FUZZ_CHECK(FailsWithNumber5([code] { CheckMessageCode(code); }));
    return 0;
  }
  const DecodedMessageCode decoded = DecodeMessageCode(code);
  FUZZ_CHECK(decoded.dateText() == expected->dateText);
  FUZZ_CHECK(decoded.timeText() == expected->timeText);

  // The same texts put in place, within the room promised for them (on the
  // heap, so that a byte beyond it is an overflow the sanitizer sees).
  CheckMessageCode(code);
  const std::unique_ptr<char[]> room(new char[kDecodedTextsRoom]);
  const char* const end = PutDecodedTexts(room.get(), code);
  FUZZ_CHECK(std::string_view(room.get(),
                              static_cast<std::size_t>(end - room.get())) ==
             expected->dateText + " " + expected->timeText);

  // Only the first six characters count.
  const DecodedMessageCode six = DecodeMessageCode(code.substr(0, 6));
  FUZZ_CHECK(six.dateText() == decoded.dateText());
  FUZZ_CHECK(six.timeText() == decoded.timeText());
  return 0;
}
