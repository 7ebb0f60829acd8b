// Pages of a mailbox written in a DOS code page: the code page as iconv
// knows it, and every text that enters a page through its PageEncoding.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "boards/page_line.h"
#include "page/page_encoding.h"
#include "page/page_markup.h"
#include "support/memory_env.h"
#include "support/pages.h"
#include "text/failure.h"
#include "text/text_writer.h"

namespace boardbook {
namespace {

using testing::MemoryEnv;

TEST(CodePageTest, TakesTheCharactersFromIconv) {
  const CodePage cp437 = LoadCodePage("437");
  EXPECT_EQ(cp437[0x81 - 128], U'\u00FC');  // ü
  EXPECT_EQ(cp437[0xE1 - 128], U'\u00DF');  // ß
  EXPECT_EQ(cp437[0xC4 - 128], U'\u2500');  // ─
  EXPECT_EQ(cp437[0xFF - 128], U'\u00A0');
  const CodePage cp850 = LoadCodePage("850");
  EXPECT_EQ(cp850[0xD5 - 128], U'\u0131');  // ı
  // Code page 857 leaves 0xD5 undefined.
  EXPECT_EQ(LoadCodePage("857")[0xD5 - 128], kNoCharacter);
}

TEST(CodePageTest, RefusesWhatIsNoSingleByteDosCodePage) {
  struct Case {
    const char* number;
    const char* reason;
  };
  const Case cases[] = {
      {"999", "code page 999 is not known to iconv"},
      {"932", "code page 932 is not a single-byte code page"},
      {"037", "code page 037 is not ASCII in its bytes 32 to 126"},
      {"CP437", "a code page is given by its number (such as 437), not CP437"},
      {"", "a code page is given by its number"},
      {"437 ", "a code page is given by its number"},
      {"4370000", "a code page is given by its number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    try {
      LoadCodePage(c.number);
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kInvalidArgument);
      EXPECT_TRUE(std::string_view(failure.what()).starts_with(c.reason))
          << failure.what();
    }
  }
}

// What `write` puts on a page in memory.
template <typename Write>
std::string Written(const Write& write) {
  MemoryEnv env;
  TextWriter page(env);
  page.Open("PAGE", WriteMode::kCreate);
  write(page);
  page.Close();
  env.Publish("PAGE");
  EXPECT_TRUE(env.Commit().empty());
  return env.files.at("PAGE");
}

TEST(PageEncodingTest, HighBytesBecomeReferencesInTextAndPercentsInLinks) {
  const PageEncoding encoding(LoadCodePage("437"));
  EXPECT_EQ(Written([&](TextWriter& page) {
              encoding.WriteText(page,
                                 "Gr\x81\xE1"
                                 "e <&> \xC4\xFF");
            }),
            "Gr&#252;&#223;e <&> &#9472;&#160;");
  EXPECT_EQ(Written([&](TextWriter& page) {
              PageEncoding::WritePageLink(page, "M\x81NCHEN\\all/list.htm");
            }),
            "M%81NCHEN\\all/list.htm");
  // A byte without a character, and one whose character is a control.
  const PageEncoding cp857(LoadCodePage("857"));
  CodePage controls = LoadCodePage("437");
  controls[0x80 - 128] = U'\u0081';
  controls[0x81 - 128] = U'\u0007';
  EXPECT_EQ(Written([&](TextWriter& page) {
              cp857.WriteText(page, "\xD5");
              PageEncoding(controls).WriteText(page, "\x80\x81");
              PageEncoding::WritePageLink(page, "\xD5");
            }),
            "&#65533;&#65533;&#65533;%D5");
  // Without a code page the bytes stay as they are in text; a link asks for
  // the bytes on disk all the same.
  EXPECT_EQ(Written([](TextWriter& page) {
              PageEncoding().WriteText(page, "Gr\x81\xE1");
              PageEncoding::WritePageLink(page, "\x81/list.htm");
            }),
            "Gr\x81\xE1%81/list.htm");
}

TEST(PageEncodingTest, EveryPageOfEveryByteIsAscii) {
  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const PageEncoding encoding(LoadCodePage("850"));
  const std::string page = Written([&](TextWriter& page) {
    PageHead(page, encoding, everyByte);
    WriteHomepageBlock(page, encoding, "http://box/\xE4");
    WriteIndexEntry(page, encoding, {1, everyByte, true, everyByte, "1"});
    WriteIndexEntry(page, encoding, {2, everyByte, false, "", ""});
    for (std::size_t at = 0; at + 118 <= everyByte.size(); at += 20) {
      WriteMessageLine(page, encoding, 1,
                       "9C1FTE1" + everyByte.substr(at, 118));
    }
    WriteMessageLine(page, encoding, 2, "9C1FTE\xFF\xFE\xFD");
  });
  for (const char byte : page) {
    ASSERT_LT(static_cast<unsigned char>(byte), 128);
  }
}

TEST(PageEncodingTest, ListLinesEscapeForHtmlAndReplaceHighBytes) {
  const PageEncoding encoding(LoadCodePage("437"));
  const std::string subject =
      "Gr\x81\xE1"
      "e aus M\x81nchen \x84\x94 \xC4\xC4\xC4";
  // A whole list line, and one that ends inside its subject.
  const std::string line = testing::ListLine("9C1FTE\x81",
                                             "DL\x94"
                                             "ABC",
                                             "ALL&\x84", "DB0\xC4", "<\x94>",
                                             testing::Padded(subject, 38));
  ASSERT_EQ(line.size(), 116u);
  const std::string expected =
      " 1) DL&#246;ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE%81\">"
      "Gr&#252;&#223;e aus M&#252;nchen &#228;&#246; &#9472;&#9472;&#9472;"
      "              </A> ALL&amp;&#228;          DB0&#9472;          "
      "&lt;&#246;&gt;<BR>"
      "\r\n";
  EXPECT_EQ(Written([&](TextWriter& page) {
              WriteMessageLine(page, encoding, 1, line);
            }),
            expected);
  EXPECT_EQ(
      Written([&](TextWriter& page) {
        WriteMessageLine(page, encoding, 1, line.substr(0, 86));
      }),
      " 1) DL&#246;ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE%81\">"
      "Gr&#252;&#223;e au</A> ALL&amp;&#228;          DB0&#9472;          "
      "&lt;&#246;&gt;<BR>\r\n");
  // A subject of an odd length, its last byte replaced.
  EXPECT_EQ(Written([&](TextWriter& page) {
              WriteMessageLine(page, encoding, 1, line.substr(0, 81));
            }),
            " 1) DL&#246;ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE%81\">"
            "Gr&#252;</A> ALL&amp;&#228;          DB0&#9472;          "
            "&lt;&#246;&gt;<BR>\r\n");
}

}  // namespace
}  // namespace boardbook
