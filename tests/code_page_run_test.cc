// Runs of the real converter on a mailbox written in code page 437, with
// CODEPAGE set in the configuration file: pages of ASCII alone, whose
// references and links give a browser the mailbox's letters and
// directories.
#include <gtest/gtest.h>

#include <string>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

// Bytes of code page 437: 0x81 is ü, 0xE1 ß, 0x84 ä, 0x94 ö and 0xC4 the line ─. The literal is
// split after \xE1 because a hex escape takes every hex digit that follows, and the e would become
// one of them.
const std::string kSubject =
    "Gr\x81\xE1"
    "e aus M\x81nchen \x84\x94 \xC4\xC4\xC4";
// The same subject as decimal references to Unicode: ü is U+00FC, so 252, and ─ is U+2500, so
// 9472.
const std::string kShownSubject =
    "Gr&#252;&#223;e aus M&#252;nchen &#228;&#246; &#9472;&#9472;&#9472;";

class CodePageRunTest : public ::testing::Test {
 protected:
  CodePageRunTest() {
    // The pages show this header in capitals, but just the ASCII letters are raised: byte 0x81
    // stays ü and does not become Ü.
    box_.Write("init.bcm", CrLf({"INFOPATH info", "BOXADDRESS db0tst",
                                 "BOXHEADER Box M\x81nchen"}));
    // A board, a sub-board whose directory holds a byte above 127 and a
    // board without a list, the directories spelled in mixed case.
    box_.Write("BULLETIN.BCM", CrLf({"ALL", " M\x81NCHEN", "Gr\x81\xE1"}));
    // The sender has four bytes in a column of six. Padding on the page counts bytes, not the
    // length of the reference, so three blanks follow &#246;: two of padding and one separator.
    const std::string list =
        CrLf({ListLine("9C1FTE1", "DL1\x94", "ALL", "DB0ABC", "7", kSubject)});
    box_.Write("info/All/list.bcm", list);
    box_.Write("info/All/M\x81nchen/LIST.BCM", list);
    box_.MakeDirectory("info/Gr\x81\xE1");
  }

  // The configuration file lies in a directory of its own, so the mailbox holds nothing but its
  // own files.
  RunResult RunWith(const std::string& config) {
    configDirectory_.Write("box.conf", config);
    return box_.Run(StandardInput::Endless(),
                    {"--config", configDirectory_.PathOf("box.conf")});
  }

  Mailbox box_;
  Mailbox configDirectory_;
};

TEST_F(CodePageRunTest, PagesAreAsciiWithReferencesAndPercentLinks) {
  const RunResult result =
      RunWith("# German box\nCODEPAGE 437\nHOMEPAGEURL http://box/\n");
  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  const std::string pageLine =
      " 1) DL1&#246;   01.12.1999 15:58:56 <A HREF=\"9C1FTE1\">" +
      kShownSubject + "</A> ALL            DB0ABC        7  <BR>\r\n";
  EXPECT_EQ(box_.Read("info/All/list.htm"),
            BoardPage("BOX M&#252;NCHEN - List Board ALL", pageLine));
  EXPECT_EQ(
      box_.Read("info/All/M\x81nchen/list.htm"),
      BoardPage("BOX M&#252;NCHEN - List Board ALL\\M&#252;NCHEN", pageLine));
  // The link spells the directory as the host does, with 0x81 as %81: the byte itself, not the
  // UTF-8 of ü. The visible name comes from BULLETIN.BCM and takes a reference instead.
  EXPECT_EQ(
      box_.Read("info/bulletin.htm"),
      PageHead("DB0TST BOX M&#252;NCHEN - Bulletins") +
          HomepageBlock("http://box/") +
          CrLf({ListedBoardEntry("All", "ALL"),
                "<BR>" + ListedSubBoardEntry("All\\M%81nchen", "M&#252;NCHEN"),
                "<BR>" + UnlistedBoardEntry("GR&#252;&#223;")}) +
          PageFoot());
  for (const char* page : {"info/bulletin.htm", "info/All/list.htm",
                           "info/All/M\x81nchen/list.htm"}) {
    // A page that cannot be read gives an empty text and passes here; the comparisons above catch
    // that. The cast matters where char is signed: 0x81 would be -127 there and pass as less than
    // 128.
    for (const char byte : box_.Read(page).value_or("")) {
      ASSERT_LT(static_cast<unsigned char>(byte), 128) << page;
    }
  }
}

TEST_F(CodePageRunTest, WithoutTheSettingThePagesHaveTheMailboxsBytes) {
  const RunResult result = RunWith("HOMEPAGEURL http://box/\n");
  EXPECT_EQ(result.exitStatus, 0) << result.diagnostics;
  EXPECT_EQ(
      box_.Read("info/All/M\x81nchen/list.htm"),
      BoardPage("BOX M\x81NCHEN - List Board ALL\\M\x81NCHEN",
                " 1) DL1\x94   01.12.1999 15:58:56 <A HREF=\"9C1FTE1\">" +
                    kSubject +
                    "</A> ALL            DB0ABC        7  <BR>\r\n"));
  EXPECT_EQ(
      box_.Read("info/bulletin.htm"),
      PageHead("DB0TST BOX M\x81NCHEN - Bulletins") +
          HomepageBlock("http://box/") +
          CrLf({ListedBoardEntry("All", "ALL"),
                // The link asks for the byte on disk.
                "<BR>" + ListedSubBoardEntry("All\\M%81nchen", "M\x81NCHEN"),
                "<BR>" + UnlistedBoardEntry("GR\x81\xE1")}) +
          PageFoot());
}

}  // namespace
}  // namespace boardbook::testing
