// How the converter publishes its pages in a tree that another user writes:
// symbolic links of that user are not followed, read-only pages stay, and a
// path may be as long as the mailbox can spell it. Each case runs the real
// converter, as root or as the mailbox's own user, and checks the console,
// the exit status, the pages and every file outside the mailbox afterwards.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>

#include "host/host_fixture.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {
namespace fs = std::filesystem;

// The mailbox server's own account, which owns the mailbox's tree.
constexpr uid_t kMailboxUser = 65534;
// Another account of the host.
constexpr uid_t kThirdUser = 4242;

const std::string kSettings =
    CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Box"});
const std::string kIndexTitle = "DB0TST BOX - Bulletins";
const std::string kList = CrLf({"9C1FTE1"});
const std::string kMessageLine =
    " 1)  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";
const std::string kKept = "kept";
const std::string kSecret = "root's secret\r\n";

std::string BoardPageOf(const std::string& board) {
  return BoardPage("BOX - List Board " + board, kMessageLine);
}

std::string ListedEntry(const std::string& board) {
  return CrLf({"<LI><A HREF=\"" + board + "/list.htm\"><B><U>" + board +
               "</B></U></A>(1)"});
}

std::string UnlistedEntry(const std::string& board) {
  return CrLf({"<LI><B><U>" + board + "(0)</B></U>"});
}

// Who runs the converter. Root keeps its own rights (--user root), so that
// the rule for links is the only wall between the account and root's files.
enum class Runner { kRoot, kMailboxUser };

RunResult RunAs(const Mailbox& box, Runner runner) {
  if (runner == Runner::kRoot) {
    return box.Run(StandardInput::Endless(), {"--user", "root"});
  }
  return box.RunProgram(ConverterBinary(), StandardInput::Endless(), [] {
    if (setgroups(0, nullptr) != 0 || setgid(kMailboxUser) != 0 ||
        setuid(kMailboxUser) != 0) {
      _exit(125);
    }
  });
}

void Own(const std::string& path, uid_t owner) {
  if (lchown(path.c_str(), owner, owner) != 0) {
    throw std::runtime_error("cannot give away " + path);
  }
}

// Hands the mailbox's files (everything but "outside") to the mailbox user;
// symbolic links keep the owner they were made for.
void GiveToMailboxUser(const Mailbox& box) {
  fs::permissions(box.root(), fs::perms(0755));
  for (const auto& item : fs::recursive_directory_iterator(box.root())) {
    const std::string relative =
        item.path().lexically_relative(box.root()).string();
    if (relative == "outside" || relative.starts_with("outside/") ||
        item.is_symlink()) {
      continue;
    }
    Own(item.path().string(), kMailboxUser);
  }
}

// A symbolic link at `relative` to `target`, owned by `owner`.
void MakeLinkOf(const Mailbox& box, std::string_view relative,
                const std::string& target, uid_t owner) {
  MakeSymlink(box, relative, target);
  Own(box.PathOf(relative), owner);
}

mode_t ModeOf(const Mailbox& box, std::string_view relative) {
  struct stat status {};
  if (lstat(box.PathOf(relative).c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// The settings and two good boards, FIRST and LAST, around BAD.
void WriteBoards(const Mailbox& box) {
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"FIRST", "BAD", "LAST"}));
  box.Write("info/FIRST/list.bcm", kList);
  box.Write("info/LAST/list.bcm", kList);
}

struct Expected {
  std::string status;  // of BAD
  std::vector<std::pair<std::string, std::optional<std::string>>> contents;
  std::vector<std::pair<std::string, char>> kinds;
};

void ExpectRun(const Mailbox& box, const RunResult& result,
               const Expected& expected) {
  EXPECT_EQ(result.console,
            CompleteConsole(ProgressLine(1, "FIRST") +
                            ProgressLine(1, "BAD", expected.status) +
                            ProgressLine(1, "LAST")));
  EXPECT_EQ(result.exitStatus, 0);
  if (expected.status.empty()) {
    EXPECT_EQ(result.diagnostics, "");
  } else {
    // One line for the failed board, with its failure number.
    const std::string& report = result.diagnostics;
    const std::string number =
        expected.status.substr(expected.status.rfind(' ') + 1);
    EXPECT_TRUE(report.starts_with("boardbook2html: board BAD: ")) << report;
    EXPECT_TRUE(report.ends_with(")\n")) << report;
    EXPECT_NE(report.find(" (error " + number + ": "), std::string::npos)
        << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  }
  const bool listed = expected.status.empty() &&
                      std::any_of(expected.contents.begin(),
                                  expected.contents.end(), [](const auto& c) {
                                    return c.second == BoardPageOf("BAD");
                                  });
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            IndexPage(kIndexTitle, ListedEntry("FIRST") +
                                       (listed ? ListedEntry("BAD")
                                               : UnlistedEntry("BAD")) +
                                       ListedEntry("LAST")));
  EXPECT_EQ(box.Read("info/FIRST/list.htm"), BoardPageOf("FIRST"));
  EXPECT_EQ(box.Read("info/LAST/list.htm"), BoardPageOf("LAST"));
  for (const auto& [path, bytes] : expected.contents) {
    EXPECT_EQ(box.Read(path), bytes) << path;
  }
  for (const auto& [path, kind] : expected.kinds) {
    EXPECT_EQ(KindOf(box, path), kind) << path;
  }
  for (const std::string& file : box.Files()) {
    EXPECT_EQ(file.find("boardbook2html-new"), std::string::npos) << file;
  }
}

struct LinkCase {
  const char* what;
  Runner runner;
  std::function<void(const Mailbox&)> rig;
  Expected expected;
};

void RunLinkCases(const std::vector<LinkCase>& cases) {
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteBoards(box);
    box.Write("outside/secret", kSecret);
    fs::permissions(box.PathOf("outside/secret"), fs::perms(0600));
    c.rig(box);
    GiveToMailboxUser(box);

    const RunResult result = RunAs(box, c.runner);

    ExpectRun(box, result, c.expected);
    EXPECT_EQ(box.Read("outside/secret"), kSecret);
    EXPECT_EQ(ModeOf(box, "outside/secret"), 0600u);
  }
}

// A link that the mailbox's user made, run as root, or one of a third user:
// the board fails with error 75 and the link's target is neither read,
// written nor deleted.
TEST(PublicationTest, LinksOfAnotherUserAreNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: gives files and links to other users";
  }
  RunLinkCases({
      {"the page is a link to a file outside", Runner::kRoot,
       [](const Mailbox& box) {
         box.Write("info/BAD/list.bcm", kList);
         MakeLinkOf(box, "info/BAD/list.htm", box.PathOf("outside/secret"),
                    kMailboxUser);
       },
       {"   error 75", {}, {{"info/BAD/list.htm", '-'}}}},
      {"the page is a link to a missing file outside", Runner::kRoot,
       [](const Mailbox& box) {
         box.Write("info/BAD/list.bcm", kList);
         box.MakeDirectory("outside/empty");
         MakeLinkOf(box, "info/BAD/list.htm", "../../outside/empty/new.htm",
                    kMailboxUser);
       },
       {"   error 75", {}, {{"outside/empty/new.htm", '-'}}}},
      {"the list is a link to a file only root may read", Runner::kRoot,
       [](const Mailbox& box) {
         MakeLinkOf(box, "info/BAD/list.bcm", box.PathOf("outside/secret"),
                    kMailboxUser);
         box.Write("info/BAD/list.htm", kKept);
       },
       {"   error 75", {{"info/BAD/list.htm", std::nullopt}}, {}}},
      {"a link of a third user, run as the mailbox user",
       Runner::kMailboxUser,
       [](const Mailbox& box) {
         box.Write("info/BAD/list.bcm", kList);
         box.Write("info/pages/bad.htm", kKept);
         MakeLinkOf(box, "info/BAD/list.htm", "../pages/bad.htm", kThirdUser);
       },
       {"   error 75", {{"info/pages/bad.htm", kKept}}, {}}},
      {"the board's directory is a link", Runner::kRoot,
       [](const Mailbox& box) {
         box.Write("outside/board/list.bcm", kList);
         box.Write("outside/board/list.htm", kKept);
         box.MakeDirectory("info");
         MakeLinkOf(box, "info/BAD", box.PathOf("outside/board"),
                    kMailboxUser);
       },
       {"   error 75",
        {{"outside/board/list.htm", kKept}, {"outside/board/list.bcm", kList}},
        {{"info/BAD", 'l'}}}},
  });
}

// Links of root, and a run as the mailbox's own user through that user's
// links, work as before: the page is published at the link's target and
// the link stays a link.
TEST(PublicationTest, LinksOfTheRunningUserOrOfRootAreFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: gives files and links to other users";
  }
  RunLinkCases({
      {"root's link to a page outside, run as root", Runner::kRoot,
       [](const Mailbox& box) {
         box.Write("info/BAD/list.bcm", kList);
         box.Write("outside/page.htm", kKept);
         MakeLinkOf(box, "info/BAD/list.htm", "../../outside/page.htm", 0);
       },
       {"",
        {{"outside/page.htm", BoardPageOf("BAD")}},
        {{"info/BAD/list.htm", 'l'}}}},
      {"root's link to a board directory, run as the mailbox user",
       Runner::kMailboxUser,
       [](const Mailbox& box) {
         box.Write("info/shared/list.bcm", kList);
         MakeLinkOf(box, "info/BAD", "shared", 0);
       },
       {"",
        {{"info/shared/list.htm", BoardPageOf("BAD")}},
        {{"info/BAD", 'l'}}}},
      {"the mailbox user's links, run as the mailbox user",
       Runner::kMailboxUser,
       [](const Mailbox& box) {
         box.Write("info/elsewhere/list.bcm", kList);
         box.Write("info/pages/bad.htm", kKept);
         MakeLinkOf(box, "info/BAD", "elsewhere", kMailboxUser);
         MakeLinkOf(box, "info/elsewhere/list.htm", "../pages/bad.htm",
                    kMailboxUser);
       },
       {"",
        {{"info/pages/bad.htm", BoardPageOf("BAD")}},
        {{"info/BAD", 'l'}, {"info/elsewhere/list.htm", 'l'}}}},
  });
}

// A link of another user on the way to a file of the run itself ends the
// run with error 75, before anything is written.
TEST(PublicationTest, RunLevelFilesBehindLinksOfAnotherUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: gives files and links to other users";
  }
  struct Case {
    const char* what;
    std::function<void(const Mailbox&)> rig;
  };
  const Case cases[] = {
      {"the settings file",
       [](const Mailbox& box) {
         fs::remove(box.PathOf("init.bcm"));
         MakeLinkOf(box, "init.bcm", box.PathOf("outside/secret"),
                    kMailboxUser);
       }},
      {"a directory of INFOPATH",
       [](const Mailbox& box) {
         box.Write("init.bcm", CrLf({"INFOPATH pages\\info"}));
         MakeLinkOf(box, "pages", box.PathOf("outside"), kMailboxUser);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteBoards(box);
    box.Write("outside/secret", kSecret);
    box.MakeDirectory("outside/info");
    c.rig(box);
    GiveToMailboxUser(box);
    const std::vector<std::string> before = box.Files();

    const RunResult result = RunAs(box, Runner::kRoot);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.diagnostics.find("(error 75:"), std::string::npos)
        << result.diagnostics;
    EXPECT_EQ(result.console.find("FIRST"), std::string::npos);
    EXPECT_EQ(box.Files(), before);
    EXPECT_EQ(box.Read("outside/secret"), kSecret);
  }
}

// A page that the running user may not write gets error 75, as the opening
// has always given, and then stays; also when the list has become empty.
// Root writes every page and keeps its permission bits.
TEST(PublicationTest, ReadOnlyPagesStay) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: gives the pages to another user";
  }
  struct Case {
    const char* what;
    Runner runner;
    std::string list;
    Expected expected;
  };
  const Case cases[] = {
      {"read-only page, run as the mailbox user", Runner::kMailboxUser, kList,
       {"   error 75", {{"info/BAD/list.htm", kKept}}, {}}},
      {"read-only page of an empty list", Runner::kMailboxUser, "",
       {"", {{"info/BAD/list.htm", kKept}}, {}}},
      {"read-only page, run as root", Runner::kRoot, kList,
       {"", {{"info/BAD/list.htm", BoardPageOf("BAD")}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteBoards(box);
    box.Write("info/BAD/list.bcm", c.list);
    box.Write("info/BAD/list.htm", kKept);
    GiveToMailboxUser(box);
    fs::permissions(box.PathOf("info/BAD/list.htm"), fs::perms(0444));

    const RunResult result = RunAs(box, c.runner);

    ExpectRun(box, result, c.expected);
    EXPECT_EQ(ModeOf(box, "info/BAD/list.htm"), 0444u);
  }
}

// An INFOPATH that climbs with 1,500 ".." to the root and down again: far
// longer than any host path may be, found all the same.
TEST(PublicationTest, InfoPathWithALongChainOfParentDirectories) {
  // A directory whose name needs no folding, so that no other directory of
  // /tmp can be taken for it.
  const std::string pages =
      "/tmp/BOARDBOOK-DOTS-" + std::to_string(getpid());
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{pages};
  fs::create_directories(pages + "/INFO/FIRST");
  std::ofstream(pages + "/INFO/FIRST/list.bcm", std::ios::binary) << kList;
  std::string infoPath;
  for (int i = 0; i < 1500; ++i) infoPath += "..\\";
  infoPath += pages.substr(1) + "\\INFO";
  ASSERT_GT(infoPath.size(), 4096u);

  Mailbox box;
  box.Write("init.bcm", CrLf({"INFOPATH " + infoPath, "BOXADDRESS db0tst",
                              "BOXHEADER Box"}));
  box.Write("BULLETIN.BCM", CrLf({"FIRST"}));

  const RunResult result = box.Run();

  EXPECT_EQ(result.console, CompleteConsole(ProgressLine(1, "FIRST")));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.diagnostics, "");
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(pages + "/INFO/bulletin.htm"),
            IndexPage(kIndexTitle, ListedEntry("FIRST")));
  EXPECT_EQ(read(pages + "/INFO/FIRST/list.htm"), BoardPageOf("FIRST"));
}

}  // namespace
}  // namespace boardbook::testing
