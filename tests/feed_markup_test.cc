// The feeds' markup, texts and URLs, byte for byte, and the feeds as their
// readers meet them: xmllint, the rules of RFC 4287, feedparser.
#include "page/feed_markup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "page/feed_encoding.h"
#include "page/page_encoding.h"
#include "page/page_markup.h"
#include "platform/code_page.h"
#include "support/string_file.h"
#include "support/pages.h"

namespace boardbook {
namespace {

using testing::CrLf;
using testing::ListLine;
using testing::WrittenPage;

// Ends in a slash because the encoded path is appended to it directly.
constexpr char kBase[] = "http://box.example.org/boards/";

// Loaded once, on first use, and kept until the program ends, so the test tables can hold
// references to it.
const FeedEncoding& Cp437() {
  static const FeedEncoding encoding(LoadCodePage("437"));
  return encoding;
}
const FeedEncoding& Windows1252() {
  static const FeedEncoding encoding(LoadCodePage("1252"));
  return encoding;
}

TEST(FeedEncodingTest, TextsAreAsciiWithXmlsOwnEntitiesOnly) {
  struct Case {
    const char* name;
    const FeedEncoding& encoding;
    std::string text;
    const char* written;
  };
  // The output is pure ASCII: other characters become decimal references, so byte 81 in hex, ü in
  // code page 437, is written as &#252;. Bytes without a character and control bytes other than
  // the tab become 65533, the replacement character, since XML 1.0 forbids most control characters
  // even as references. The literal is split before the "e" because a hex escape would swallow it
  // as a further digit. The last text gives its length, 13, because it holds a zero byte.
  const Case cases[] = {
      {"markup", Cp437(), "<b> & \"x\" 'y'", "&lt;b&gt; &amp; &quot;x&quot; 'y'"},
      {"code page 437", Cp437(), "Gr\x81\xE1" "e \xC4\xFF",
       "Gr&#252;&#223;e &#9472;&#160;"},
      {"windows-1252", Windows1252(), "\x80 caf\xE9 \x9F",
       "&#8364; caf&#233; &#376;"},
      {"a byte windows-1252 leaves out", Windows1252(), "\x81\x8D",
       "&#65533;&#65533;"},
      {"control bytes but the tab", Cp437(),
       std::string("a\0b\x01\x1b[2J\n\r\x7f\tc", 13),
       "a&#65533;b&#65533;&#65533;[2J&#65533;&#65533;&#65533;\tc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrittenPage([&](TextWriter& feed) {
                c.encoding.WriteText(feed, c.text);
              }),
              c.written);
  }
}

TEST(FeedEncodingTest, UrlsBelowTheBaseAreEncoded) {
  struct Case {
    std::string path;
    const char* url;
  };
  // Paths are encoded byte by byte and not through a code page: byte 81 in hex becomes %81 here,
  // although the same byte is &#252; in a text. Backslashes turn into slashes. A percent sign is
  // encoded as %25, so a path is never taken as already encoded.
  const Case cases[] = {
      {"all\\Packet/list.atom", "all/Packet/list.atom"},
      {"ALL/9C1FTE1", "ALL/9C1FTE1"},
      {"M\x81NCHEN/a b", "M%81NCHEN/a%20b"},
      {"A/x\"<>#?%`{}|^[]", "A/x%22%3C%3E%23%3F%25%60%7B%7D%7C%5E%5B%5D"},
      {"A/-._~!$&'()*+,;=:@", "A/-._~!$&'()*+,;=:@"},
      {std::string("A/\0\x7f", 4), "A/%00%7F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FeedUrl(kBase, c.path), std::string(kBase) + c.url) << c.path;
  }
}

// A feed of `entries` with a head for the board ALL\PACKET, on disk as
// all\Packet.
std::string BoardFeed(const FeedEncoding& encoding,
                      const std::vector<FeedEntry>& entries,
                      std::string_view updated) {
  // Writes head, entries and foot in the order a complete document needs. The feed's updated time
  // comes from the caller and is not derived from the entries, which lets a test build a feed with
  // a stale time.
  return WrittenPage([&](TextWriter& feed) {
    // The board is given in two spellings: the name ALL\PACKET goes into the title and the id, and
    // the spelling on disk into the links, which must reach the real files.
    WriteFeedHead(feed, encoding, kBase,
                  {"TEST BOX - List Board ALL\\PACKET", "DB0TST TEST BOX",
                   updated, "ALL\\PACKET/list.atom", "all\\Packet/list.htm",
                   "all\\Packet/list.atom"});
    for (const FeedEntry& entry : entries) {
      WriteFeedEntry(feed, encoding, kBase, entry);
    }
    WriteFeedFoot(feed);
  });
}

// The literal is split after the hex escape because "b" and "e" are hex digits and would be read
// as part of it.
const std::string kFirstLine =
    ListLine("KC3NTT5", "  4711", "DL1ABC@DB0XY", "DB0XYZ.DEU", " 30",
             "Relais & <Antenne> \x81" "ber alles");
const std::string kSecondLine = ListLine("9C1FTE1", "    12", "DK2XY", "ALL",
                                         "  7", "Treffen");

TEST(FeedMarkupTest, ABoardsFeed) {
  // The empty last field stands for a feed of a single board, whose entries carry neither a board
  // prefix nor a category. The first entry is the newest, and its time is the one the feed's head
  // gets.
  const std::vector<FeedEntry> entries = {
      {kFirstLine, "2010-12-03T23:59:56+01:00", "ALL\\PACKET", "all\\Packet",
       ""},
      {kSecondLine, "1999-12-01T15:58:56+01:00", "ALL\\PACKET", "all\\Packet",
       ""},
  };
  // Each entry is cut from one list line: the subject becomes the title, the message code ends the
  // link and the id, and the columns between them become the content with their padding kept.
  EXPECT_EQ(
      BoardFeed(Cp437(), entries, "2010-12-03T23:59:56+01:00"),
      CrLf({
          R"(<?xml version="1.0" encoding="utf-8"?>)",
          R"(<feed xmlns="http://www.w3.org/2005/Atom">)",
          "<title>TEST BOX - List Board ALL\\PACKET</title>",
          "<author><name>DB0TST TEST BOX</name></author>",
          "<id>http://box.example.org/boards/ALL/PACKET/list.atom</id>",
          "<updated>2010-12-03T23:59:56+01:00</updated>",
          R"(<link rel="alternate" type="text/html" href="http://box.example.org/boards/all/Packet/list.htm"/>)",
          R"(<link rel="self" type="application/atom+xml" href="http://box.example.org/boards/all/Packet/list.atom"/>)",
          "<entry>",
          "<title>Relais &amp; &lt;Antenne&gt; &#252;ber alles</title>",
          R"(<link href="http://box.example.org/boards/all/Packet/KC3NTT5"/>)",
          "<id>http://box.example.org/boards/ALL/PACKET/KC3NTT5</id>",
          "<updated>2010-12-03T23:59:56+01:00</updated>",
          "<content type=\"text\">  4711  DL1ABC@DB0XY   DB0XYZ.DEU     30</content>",
          "</entry>",
          "<entry>",
          "<title>Treffen</title>",
          R"(<link href="http://box.example.org/boards/all/Packet/9C1FTE1"/>)",
          "<id>http://box.example.org/boards/ALL/PACKET/9C1FTE1</id>",
          "<updated>1999-12-01T15:58:56+01:00</updated>",
          "<content type=\"text\">    12  DK2XY          ALL             7</content>",
          "</entry>",
          "</feed>",
      }));
}

TEST(FeedMarkupTest, TheMailboxsFeedNamesTheBoardOfEachEntry) {
  const std::string feed = WrittenPage([&](TextWriter& writer) {
    // A filled last field puts the board before the subject and adds a category. The name's byte
    // 81 is written as &#252; in those texts but as %81 in the URLs, where the id takes the
    // board's name and the link its spelling on disk.
    WriteFeedEntry(writer, Cp437(), kBase,
                   {kSecondLine, "1999-12-01T15:58:56Z", "M\x81NCHEN\\ALL",
                    "m\x81nchen\\all", "M\x81NCHEN\\ALL"});
  });
  EXPECT_EQ(feed,
            CrLf({
                "<entry>",
                "<title>M&#252;NCHEN\\ALL: Treffen</title>",
                R"(<link href="http://box.example.org/boards/m%81nchen/all/9C1FTE1"/>)",
                "<id>http://box.example.org/boards/M%81NCHEN/ALL/9C1FTE1</id>",
                "<updated>1999-12-01T15:58:56Z</updated>",
                R"(<category term="M&#252;NCHEN\ALL"/>)",
                "<content type=\"text\">    12  DK2XY          ALL             7</content>",
                "</entry>",
            }));
}

TEST(FeedMarkupTest, APageLinksItsFeedOnlyWhenAsked) {
  const std::string title = "DB0TST TEST BOX - Bulletins";
  EXPECT_EQ(WrittenPage([&](TextWriter& page) {
              PageHead(page, PageEncoding(), title);
            }),
            testing::PageHead(title));
  // The expected page is the one without a feed plus a single line after the title, so any other
  // difference in the head fails the test.
  std::string expected = testing::PageHead(title);
  const std::string afterTitle = "</TITLE>\r\n";
  expected.insert(expected.find(afterTitle) + afterTitle.size(),
                  "<link rel=\"alternate\" type=\"application/atom+xml\" "
                  "href=\"bulletin.atom\">\r\n");
  EXPECT_EQ(WrittenPage([&](TextWriter& page) {
              PageHead(page, PageEncoding(), title, 0, kIndexFeedName);
            }),
            expected);
}

// Runs the feed checker on `feeds`; its exit status.
int CheckFeeds(const std::vector<std::filesystem::path>& feeds) {
  std::string command = std::string(BOARDBOOK_PYTHON3) + " " +
                        BOARDBOOK_FEED_CHECK;
  // The command goes through the shell, so each path is quoted to survive blanks.
  for (const auto& feed : feeds) command += " '" + feed.string() + "'";
  const int status = std::system(command.c_str());
  // The value is a wait status, and an exit status can be taken from it only after a normal exit.
  // A checker ended by a signal gives -1, which matches none of the expected results.
  if (!WIFEXITED(status)) return -1;
  // 127: the shell found no python3.
  return WEXITSTATUS(status) == 127 ? 77 : WEXITSTATUS(status);
}

TEST(FeedMarkupTest, ReadersTakeTheFeeds) {
  // Every byte in the fields of a line, with and without a code page; a
  // feed without entries; a line that ends early.
  std::string everyByte;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
  // Without the carriage return, 255 bytes remain.
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\r') everyByte += static_cast<char>(byte);
  }
  std::vector<std::string> lines;
  // Cuts the 255 bytes into seven fields, six of 38 bytes and a last one of 27; substr shortens
  // the last by itself. Each piece fills all five fields of its line, so each byte passes through
  // the title as well as the content.
  for (std::size_t at = 0; at < everyByte.size(); at += 38) {
    const std::string field = everyByte.substr(at, 38);
    lines.push_back(ListLine("KC3NTT5", field, field, field, field, field));
  }
  // A message code and nothing after it: the writer must still give a well-formed entry. It makes
  // eight lines in all.
  lines.push_back("9C1FTE1");
  std::vector<FeedEntry> entries;
  for (const std::string& line : lines) {
    // The mailbox's feed names the board of its entries.
    const bool mailbox = entries.size() % 2 == 1;
    // Entries alternate between the two kinds, so one feed covers both the plain form and the one
    // with a board prefix and category.
    entries.push_back({line, "2010-12-03T23:59:56+01:00", "ALL", "all",
                       mailbox ? "ALL" : ""});
  }
  // An older time with a negative offset. The other entries keep the time that the feeds below
  // give as their own, so that time stays the newest.
  entries.back().updated = "1999-12-01T15:58:56-05:00";

  // The process id keeps test processes that run at the same time out of each other's files.
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() /
      ("feed-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::vector<std::filesystem::path> feeds;
  const auto save = [&](const std::string& name, const std::string& bytes) {
    feeds.push_back(directory / name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the checker reads it.
    std::ofstream(feeds.back(), std::ios::binary) << bytes;
  };
  save("cp437.atom", BoardFeed(Cp437(), entries, "2010-12-03T23:59:56+01:00"));
  save("cp1252.atom",
       BoardFeed(Windows1252(), entries, "2010-12-03T23:59:56+01:00"));
  // Without entries there is no newest time to take, so the head gets the constant for empty
  // feeds.
  save("empty.atom", BoardFeed(Cp437(), {}, kEmptyFeedUpdated));
  // Must run before the stale feed is saved, because save adds each file to this same list.
  const int status = CheckFeeds(feeds);
  // The checker finds a fault: an updated time that is not the newest
  // entry's.
  save("stale.atom", BoardFeed(Cp437(), entries, "2009-01-01T00:00:00Z"));
  // Checks the stale feed alone, so that its fault cannot be put down to another file.
  const int staleStatus = CheckFeeds({feeds.back()});
  // Comes before the skip and the checks, since GTEST_SKIP returns from the test and would leave
  // the directory behind.
  std::filesystem::remove_all(directory);
  if (status == 77) GTEST_SKIP() << "xmllint or feedparser is missing";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(staleStatus, 1);
}

}  // namespace
}  // namespace boardbook
