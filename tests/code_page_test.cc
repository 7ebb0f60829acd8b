// Pages of a mailbox written in a DOS code page: the code page as iconv
// knows it, and every text that enters a page through its PageEncoding.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/page_line.h"
#include "page/charset_map.h"
#include "page/page_encoding.h"
#include "page/page_markup.h"
#include "support/string_file.h"
#include "support/pages.h"
#include "text/failure.h"
#include "text/text_writer.h"

namespace boardbook {
namespace {

using testing::WrittenPage;

// The table covers the upper half of the bytes, so byte b stands at index b - 128: 0x81 is entry
// 1. The lower half needs no table because LoadCodePage refuses a code page that is not ASCII in
// 32 to 126.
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

// The first three numbers are well formed and fail on what iconv makes of them: 932 has characters
// of two bytes, and 037 is EBCDIC. The last four fail on their form alone: letters, nothing at
// all, a trailing blank, too many digits.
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
      // Reached when nothing was thrown. ADD_FAILURE records the failure without leaving the loop,
      // so the remaining numbers are still tried.
      ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::kInvalidArgument);
      // Compares the front of the message, so a case can leave out the advice or the refused text
      // that follows it.
      EXPECT_TRUE(std::string_view(failure.what()).starts_with(c.reason))
          << failure.what();
    }
  }
}

TEST(PageEncodingTest, HighBytesBecomeReferencesInTextAndPercentsInLinks) {
  const PageEncoding encoding(LoadCodePage("437"));
  EXPECT_EQ(WrittenPage([&](TextWriter& page) {
              encoding.WriteText(page,
                                 "Gr\x81\xE1"
                                 "e <&> \xC4\xFF");
            }),
            "Gr&#252;&#223;e <&> &#9472;&#160;");
  EXPECT_EQ(WrittenPage([&](TextWriter& page) {
              PageEncoding::WritePageLink(page, "M\x81NCHEN\\all/list.htm");
            }),
            "M%81NCHEN\\all/list.htm");
  // A byte without a character, and bytes whose characters lie at the edges
  // of the control characters, which a page cannot show.
  const PageEncoding cp857(LoadCodePage("857"));
  EXPECT_EQ(WrittenPage([&](TextWriter& page) { cp857.WriteText(page, "\xD5"); }),
            "&#65533;");
  const std::pair<char32_t, const char*> edges[] = {
      {U'\u0007', "&#65533;"}, {U'\u001F', "&#65533;"}, {U'\u0020', "&#32;"},
      {U'\u007E', "&#126;"},   {U'\u007F', "&#65533;"}, {U'\u0081', "&#65533;"},
      {U'\u009F', "&#65533;"}, {U'\u00A0', "&#160;"},
  };
  for (const auto& [character, reference] : edges) {
    SCOPED_TRACE(static_cast<std::uint32_t>(character));
    CodePage codePage = LoadCodePage("437");
    codePage[0x9F - 128] = character;
    const PageEncoding edge(codePage);
    EXPECT_EQ(WrittenPage([&](TextWriter& page) {
                edge.WriteText(page, "\x9F");
                edge.WriteName(page, "\x9F");
                PageEncoding::WritePageLink(page, "\x9F");
              }),
              std::string(reference) + reference + "%9F");
  }
  // Without a code page the bytes stay as they are in text; a link asks for
  // the bytes on disk all the same.
  EXPECT_EQ(WrittenPage([](TextWriter& page) {
              PageEncoding().WriteText(page, "Gr\x81\xE1");
              PageEncoding::WritePageLink(page, "\x81/list.htm");
            }),
            "Gr\x81\xE1%81/list.htm");
}

TEST(PageEncodingTest, EveryPageOfEveryByteIsAscii) {
  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const PageEncoding encoding(LoadCodePage("850"));
  const std::string page = WrittenPage([&](TextWriter& page) {
    PageHead(page, encoding, everyByte);
    PageHead(page, encoding, everyByte, everyByte.size());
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
  EXPECT_EQ(WrittenPage([&](TextWriter& page) {
              WriteMessageLine(page, encoding, 1, line);
            }),
            expected);
  EXPECT_EQ(
      WrittenPage([&](TextWriter& page) {
        WriteMessageLine(page, encoding, 1, line.substr(0, 86));
      }),
      " 1) DL&#246;ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE%81\">"
      "Gr&#252;&#223;e au</A> ALL&amp;&#228;          DB0&#9472;          "
      "&lt;&#246;&gt;<BR>\r\n");
  // A subject of an odd length, its last byte replaced.
  EXPECT_EQ(WrittenPage([&](TextWriter& page) {
              WriteMessageLine(page, encoding, 1, line.substr(0, 81));
            }),
            " 1) DL&#246;ABC 01.12.1999 15:58:56 <A HREF=\"9C1FTE%81\">"
            "Gr&#252;</A> ALL&amp;&#228;          DB0&#9472;          "
            "&lt;&#246;&gt;<BR>\r\n");
}

// The href of the one link that `page` holds.
std::string HrefOf(const std::string& page) {
  const std::size_t start = page.find("<A HREF=\"") + 9;
  return page.substr(start, page.find('"', start) - start);
}

TEST(PageEncodingTest, NamesShowAsWrittenAndLinksAskForTheirBytes) {
  struct Case {
    std::string_view name;
    std::string_view shown;          // without a code page
    std::string_view shownIn437;     // with code page 437
    std::string_view link;           // either way
  };
  const Case cases[] = {
      {"100%", "100%", "100%", "100%25"},
      {"C#", "C#", "C#", "C%23"},
      {"R&LT", "R&amp;LT", "R&amp;LT", "R&amp;LT"},
      {"&COPY", "&amp;COPY", "&amp;COPY", "&amp;COPY"},
      {"Q&A", "Q&amp;A", "Q&amp;A", "Q&amp;A"},
      {"<\">", "&lt;&quot;&gt;", "&lt;&quot;&gt;", "%3C%22%3E"},
      {"A?B:C", "A?B:C", "A?B:C", "A%3FB%3AC"},
      {"K\x8ESE", "K\x8ESE", "K&#196;SE", "K%8ESE"},
      // The edges of the byte ranges.
      {"\x1F", "\x1F", "\x1F", "%1F"},
      {" ", " ", " ", "%20"},
      {"~", "~", "~", "~"},
      {"\x7F", "\x7F", "\x7F", "%7F"},
      {"\x80", "\x80", "&#199;", "%80"},
      {"\x9F\xA0", "\x9F\xA0", "&#402;&#225;", "%9F%A0"},
  };
  const PageEncoding cp437(LoadCodePage("437"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(WrittenPage([&](TextWriter& page) {
                PageEncoding().WriteName(page, c.name);
              }),
              c.shown);
    EXPECT_EQ(WrittenPage([&](TextWriter& page) { cp437.WriteName(page, c.name); }),
              c.shownIn437);
    EXPECT_EQ(WrittenPage([&](TextWriter& page) {
                PageEncoding::WritePageLink(page, c.name);
              }),
              c.link);
  }
  // The separators of a page's path stay: browsers take a backslash for a
  // slash. A path that begins with one stays below the page.
  EXPECT_EQ(WrittenPage([](TextWriter& page) {
              PageEncoding::WritePageLink(page, "100%\\C#/list.htm");
              page.Write(" ");
              PageEncoding::WritePageLink(page, "\\SUB/list.htm");
              page.Write(" ");
              PageEncoding::WritePageLink(page, "/list.htm");
            }),
            "100%25\\C%23/list.htm ./\\SUB/list.htm .//list.htm");
  // A title shows the operator's text as it is, the board path as a name.
  EXPECT_EQ(WrittenPage([](TextWriter& page) {
              PageHead(page, PageEncoding(), "R&D - List Board Q&A\\<B>", 8);
            }),
            testing::PageHead("R&D - List Board Q&amp;A\\&lt;B&gt;"));
}

// Each byte in a link: percent-encoded exactly when it would change how the
// URL is read or is no plain ASCII, "&" as "&amp;", the same in the link of
// a page and in a message code, with or without a code page.
TEST(PageEncodingTest, ALinkEncodesExactlyTheBytesThatChangeAUrl) {
  constexpr std::string_view kReadAsUrl = "%#?:\\\"<>";
  const PageEncoding plain;
  const PageEncoding cp437(LoadCodePage("437"));
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const char byte = static_cast<char>(code);
    std::string wanted(1, byte);
    if (code <= 32 || code >= 127 || kReadAsUrl.find(byte) != kReadAsUrl.npos) {
      constexpr char kHex[] = "0123456789ABCDEF";
      wanted = {'%', kHex[code / 16], kHex[code % 16]};
    } else if (byte == '&') {
      wanted = "&amp;";
    }
    if (byte != '\\' && byte != '/') {  // the separators of a page's path
      EXPECT_EQ(WrittenPage([&](TextWriter& page) {
                  PageEncoding::WritePageLink(page, std::string(1, byte));
                }),
                wanted);
    }
    // A code whose every character is the byte.
    const std::string code7(7, byte);
    std::string wanted7;
    for (int i = 0; i < 7; ++i) wanted7 += wanted;
    if (byte == '/') wanted7 = "./" + wanted7;
    for (const PageEncoding* encoding : {&plain, &cp437}) {
      EXPECT_EQ(HrefOf(WrittenPage([&](TextWriter& page) {
                  WriteMessageLine(page, *encoding, 1, code7);
                })),
                wanted7);
    }
  }
}

TEST(PageEncodingTest, MessageLinksNameTheFileOfTheCode) {
  struct Case {
    std::string_view code;
    std::string_view href;
  };
  const Case cases[] = {
      {"\\1A0000", "%5C1A0000"},  // the year 2027
      {"9C1#?%:", "9C1%23%3F%25%3A"},
      {"A1A 000", "A1A%20000"},
      {"9C\x1F~\x7F\x80\xFF", "9C%1F~%7F%80%FF"},
      {"9C1&<>\"", "9C1&amp;%3C%3E%22"},
      {"//a.bc/", ".///a.bc/"},  // stays on the box
      {"9C1FTE1", "9C1FTE1"},
      // Codes of six characters.
      {"\\1A00#", "%5C1A00%23"},
      {"/9C1F\x80", ".//9C1F%80"},
  };
  const PageEncoding plain;
  const PageEncoding cp437(LoadCodePage("437"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.href);
    // The code alone, and a whole list line.
    std::vector<std::string> lines = {std::string(c.code)};
    if (c.code.size() == 7) {
      lines.push_back(testing::ListLine(c.code, "DL1", "ALL", "DB0", "1",
                                        "Subject <&>"));
    }
    for (const PageEncoding* encoding : {&plain, &cp437}) {
      for (const std::string& line : lines) {
        EXPECT_EQ(HrefOf(WrittenPage([&](TextWriter& page) {
                    WriteMessageLine(page, *encoding, 1, line);
                  })),
                  c.href);
      }
    }
  }
}

// nginx's table of a code page: each byte above 127 and the UTF-8 of the
// character the pages show for it.
TEST(CharsetMapTest, GivesEachHighByteTheCharacterThePagesShow) {
  const std::string map = NginxCharsetMap("437", LoadCodePage("437"));
  EXPECT_NE(map.find("\ncharset_map cp437 utf-8 {\n"), std::string::npos);
  for (const char* line : {"\n    80 C387 ; # U+00C7\n",
                           "\n    81 C3BC ; # U+00FC\n",
                           "\n    C4 E29480 ; # U+2500\n",
                           "\n    FF C2A0 ; # U+00A0\n"}) {
    EXPECT_NE(map.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(map.ends_with("\n    FF C2A0 ; # U+00A0\n}\n"));
  // 128 bytes, one line each.
  std::size_t entries = 0;
  for (std::size_t at = 0; (at = map.find("\n    ", at)) != map.npos; ++at) {
    ++entries;
  }
  EXPECT_EQ(entries, 128u);
  // Where the code page has no character, or a control character.
  CodePage codePage = LoadCodePage("857");
  codePage[0x9F - 128] = U'\u009F';
  const std::string cp857 = NginxCharsetMap("857", codePage);
  EXPECT_NE(cp857.find("\n    D5 EFBFBD ; # U+FFFD\n"), std::string::npos);
  EXPECT_NE(cp857.find("\n    9F EFBFBD ; # U+FFFD\n"), std::string::npos);
}

}  // namespace
}  // namespace boardbook
