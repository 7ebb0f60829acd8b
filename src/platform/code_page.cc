#include "platform/code_page.h"

#include <endian.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "text/failure.h"

namespace boardbook {
namespace {

// What iconv_open gives when it knows no such conversion.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// iconv's conversion of the code page `number` to UTF-32, closed with the
// object.
class Conversion {
 public:
  explicit Conversion(std::string_view number) {
    for (const char* prefix : {"IBM", "CP"}) {
      handle_ = iconv_open("UTF-32LE", (prefix + std::string(number)).c_str());
      if (known()) return;
    }
  }
  ~Conversion() {
    if (known()) iconv_close(handle_);
  }
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  bool known() const { return handle_ != kNoConversion; }

  // The one character of `byte`, or nullopt when the code page defines
  // none for it. Throws Failure 5 when the byte begins a sequence of
  // several bytes, or gives more than one character.
  std::optional<char32_t> CharacterOf(unsigned char byte,
                                      std::string_view number) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // the first state
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inNext = in;
    char* outNext = out;
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    const std::size_t converted =
        iconv(handle_, &inNext, &inLeft, &outNext, &outLeft);
    if (converted == static_cast<std::size_t>(-1)) {
      if (errno == EILSEQ) return std::nullopt;
      throw NotSingleByte(number);  // EINVAL: the start of a longer sequence
    }
    if (sizeof out - outLeft != 4) throw NotSingleByte(number);
    std::uint32_t character;
    std::memcpy(&character, out, 4);
    return static_cast<char32_t>(le32toh(character));
  }

  static Failure NotSingleByte(std::string_view number) {
    return Failure(
        FailureNumber::kInvalidArgument,
        "code page " + std::string(number) + " is not a single-byte code page");
  }

 private:
  iconv_t handle_ = kNoConversion;
};

}  // namespace

CodePage LoadCodePage(std::string_view number) {
  const bool digits =
      !number.empty() && number.size() <= 5 &&
      number.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits) {
    throw Failure(FailureNumber::kInvalidArgument,
                  "a code page is given by its number (such as 437), not " +
                      std::string(number));
  }
  Conversion conversion(number);
  if (!conversion.known()) {
    throw Failure(FailureNumber::kInvalidArgument,
                  "code page " + std::string(number) +
                      " is not known to iconv (iconv --list names those "
                      "it knows)");
  }
  for (unsigned char byte = 32; byte < 127; ++byte) {
    if (conversion.CharacterOf(byte, number) != char32_t{byte}) {
      throw Failure(FailureNumber::kInvalidArgument,
                    "code page " + std::string(number) +
                        " is not ASCII in its bytes 32 to 126");
    }
  }
  CodePage codePage;
  for (std::size_t i = 0; i < codePage.size(); ++i) {
    codePage[i] =
        conversion.CharacterOf(static_cast<unsigned char>(128 + i), number)
            .value_or(kNoCharacter);
  }
  return codePage;
}

}  // namespace boardbook
