// Runs of the real converter with feeds: what FEED adds to a run, and what
// it leaves as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

// A mailbox with a board, a sub-board, a board without a list and one
// with an empty list, and a message whose code is no real date.
void WriteMailbox(const Mailbox& box) {
  box.Write("init.bcm",
            CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Test Box"}));
  box.Write("BULLETIN.BCM", CrLf({"ALL", " SUB", "GONE", "EMPTY"}));
  box.Write("info/ALL/list.bcm",
            CrLf({ListLine("9C1FTE1", "DL1ABC", "ALL", "DB0ABC", "7", "One"),
                  ListLine("90A0001", "DL1ABC", "ALL", "DB0ABC", "7", "Two")}));
  box.Write(
      "info/ALL/SUB/list.bcm",
      CrLf({ListLine("KC3NTT5", "DK2XY", "SUB", "DB0XYZ", "12", "Three")}));
  box.MakeDirectory("info/GONE");
  box.Write("info/EMPTY/list.bcm", "");
}

RunResult RunWith(const Mailbox& box, const std::string& config) {
  Mailbox configDirectory;
  configDirectory.Write("box.conf", config);
  return box.Run(StandardInput::Endless(),
                 {"--config", configDirectory.PathOf("box.conf")});
}

// With FEED, each page's head links its feed and nothing else of the pages
// or the console changes; the feeds lie beside the pages, the feeds of
// boards without a page are gone, and the board whose message is left out
// says so.
TEST(FeedRunTest, FeedsAddALinkToEachPageAndAFeedBesideIt) {
  Mailbox plain;
  WriteMailbox(plain);
  const RunResult without = RunWith(plain, "HOMEPAGEURL http://box/\n");
  ASSERT_EQ(without.exitStatus, 0) << without.diagnostics;

  Mailbox box;
  WriteMailbox(box);
  for (const char* board : {"GONE", "EMPTY"}) {
    box.Write(std::string("info/") + board + "/list.atom", "of a run before");
  }
  const RunResult with = RunWith(
      box, "HOMEPAGEURL http://box/\nFEED 2\nBASEURL http://box/boards/\n");

  EXPECT_EQ(with.exitStatus, 0);
  EXPECT_EQ(with.console, without.console);
  // ALL's warning comes during its step, before GONE's report.
  EXPECT_EQ(with.diagnostics,
            "boardbook2html: warning: board ALL: 1 message left out of the "
            "feeds: its message code is no real date and time\n"
            "boardbook2html: board GONE: INFO\\GONE\\list.bcm: no list.bcm "
            "in " +
                box.PathOf("info/GONE") + " (error 53: file not found)\n");
  std::vector<std::string> files = plain.Files();
  for (const char* feed :
       {"info/ALL/SUB/list.atom", "info/ALL/list.atom", "info/bulletin.atom"}) {
    files.push_back(feed);
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(box.Files(), files);
  for (const auto& [page, feed] :
       std::vector<std::pair<std::string, std::string>>{
           {"info/bulletin.htm", "bulletin.atom"},
           {"info/ALL/list.htm", "list.atom"},
           {"info/ALL/SUB/list.htm", "list.atom"}}) {
    SCOPED_TRACE(page);
    std::string expected = plain.Read(page).value_or("");
    const std::string afterTitle = "</TITLE>\r\n";
    expected.insert(expected.find(afterTitle) + afterTitle.size(),
                    "<link rel=\"alternate\" type=\"application/atom+xml\" "
                    "href=\"" +
                        feed + "\">\r\n");
    EXPECT_EQ(box.Read(page), expected);
  }
  EXPECT_NE(box.Read("info/bulletin.atom")
                ->find("<id>http://box/boards/ALL/SUB/KC3NTT5</id>"),
            std::string::npos);
}

}  // namespace
}  // namespace boardbook::testing
