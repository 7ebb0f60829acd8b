// Faults of the real file system, set up from outside the converter: full
// disks, exhausted file descriptors, directories, links and FIFOs where
// files belong, names the mailbox cannot use. Each run is checked for its
// console, exit status and everything left on disk.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "host/host_fixture.h"
#include "host/terminal_session.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

const std::string kBoardIndex = CrLf({"FIRST", "BAD", "LAST"});

// A message list of one message, and its line on the board's page.
const std::string kList = CrLf({"9C1FTE1"});
const std::string kMessageLine =
    " 1)  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";
// What the test puts into any other file it leaves in the tree.
const std::string kKept = "kept";

std::string BoardPageOf(const std::string& board) {
  return BoardPage("BOX - List Board " + board, kMessageLine);
}

// The entry of `board`, whose directory is spelled `directory` on disk.
std::string ListedEntry(const std::string& board,
                        const std::string& directory = "") {
  return CrLf(
      {ListedBoardEntry(directory.empty() ? board : directory, board)});
}

std::string UnlistedEntry(const std::string& board) {
  return CrLf({UnlistedBoardEntry(board)});
}

// The settings and two good boards, FIRST and LAST.
void WriteGoodBoards(const Mailbox& box) {
  box.Write("init.bcm", kSettings);
  box.Write("info/FIRST/list.bcm", kList);
  box.Write("info/LAST/list.bcm", kList);
}

std::vector<std::string> Sorted(std::vector<std::string> files) {
  std::sort(files.begin(), files.end());
  return files;
}

// A run-level failure: exit status 1 and one line on standard error with the
// failure number and, when given, the file.
void ExpectFailureReport(const RunResult& result, int number,
                         std::string_view file) {
  const std::string& report = result.diagnostics;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
  EXPECT_NE(report.find("(error " + std::to_string(number) + ":"),
            std::string::npos)
      << report;
  if (!file.empty()) {
    EXPECT_NE(report.find(file), std::string::npos) << report;
  }
}

// Every regular file that a case leaves in the tree holds what the test put
// there: a message list kList, anything else kKept.
void ExpectUnchanged(const Mailbox& box, const std::string& file) {
  const bool isList = file.ends_with("list.bcm");
  EXPECT_EQ(box.Read(file), isList ? kList : kKept) << file;
}

// A board between two good ones fails on the host; its progress line shows
// the failure, it gets no page, the run goes on, and neither good board is
// touched by it.
TEST(FaultTest, BoardFaultsShowInTheProgressLineAndTheRunGoesOn) {
  using Rig = std::function<void(const Mailbox&, const std::string& dir)>;
  struct Left {
    std::string path;  // relative to the root
    char kind;         // as KindOf tells it
  };
  struct Case {
    const char* what;
    std::string board;
    Rig rig;
    std::string status;
    // The board's line on standard error after "boardbook2html: board " and
    // the board's path, "@" standing for the mailbox's root.
    std::string report;
    std::vector<Left> left;  // what the board leaves in the tree
  };
  const Rig listAndStalePage = [](const Mailbox& box, const std::string& dir) {
    box.Write(dir + "/list.bcm", kList);
    box.Write(dir + "/list.htm", kKept);
  };
  const Case cases[] = {
      // A device is no page: it is not written, and the link goes with the
      // board's page.
      {"page is a link to a device", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir + "/list.bcm", kList);
         MakeSymlink(box, dir + "/list.htm", "/dev/full");
       },
       "   error 75",
       // Where the host found the page: the link's target.
       "INFO\\BAD\\list.htm (/dev/full) is not a regular file and is left "
       "alone (error 75: access denied)",
       {{"info/BAD/list.bcm", 'f'}}},
      {"message list is a directory", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir + "/list.bcm/keep", kKept);
         box.Write(dir + "/list.htm", kKept);
       },
       "   error 75",
       "INFO\\BAD\\list.bcm (@/info/BAD/list.bcm) is a directory (error 75: "
       "access denied)",
       {{"info/BAD/list.bcm/keep", 'f'}}},
      {"page is a directory", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir + "/list.bcm", kList);
         box.Write(dir + "/list.htm/keep", kKept);
       },
       "   error 75",
       "INFO\\BAD\\list.htm (@/info/BAD/list.htm) is a directory (error 75: "
       "access denied)",
       {{"info/BAD/list.bcm", 'f'}, {"info/BAD/list.htm/keep", 'f'}}},
      {"page is the open index page", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir + "/list.bcm", kList);
         MakeSymlink(box, dir + "/list.htm", "../bulletin.htm");
       },
       "   error 55",
       "INFO\\BAD\\list.htm (@/info/BAD/../bulletin.htm) is already open on "
       "another stream (error 55: file already open)",
       {{"info/BAD/list.bcm", 'f'}}},
      {"page is its own message list", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir + "/list.bcm", kList);
         MakeSymlink(box, dir + "/list.htm", "list.bcm");
       },
       "   error 55",
       "INFO\\BAD\\list.htm (@/info/BAD/list.bcm) is already open on another "
       "stream (error 55: file already open)",
       {{"info/BAD/list.bcm", 'f'}}},
      {"board directory is a file", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir, kKept);
       },
       "   error 76",
       "INFO\\BAD\\list.bcm: no directory BAD in @/info (error 76: path not "
       "found)",
       {{"info/BAD", 'f'}}},
      // A FIFO has no length: the list counts as empty and is never read.
      {"message list is a FIFO", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         MakeFifo(box, dir + "/list.bcm");
         box.Write(dir + "/list.htm", kKept);
       },
       "", "", {{"info/BAD/list.bcm", 'p'}}},
      // Nobody may read the FIFO, and a writer would wait for ever: it is
      // neither written nor deleted.
      {"page is a FIFO", "BAD",
       [](const Mailbox& box, const std::string& dir) {
         box.Write(dir + "/list.bcm", kList);
         MakeFifo(box, dir + "/list.htm");
       },
       "   error 75",
       "INFO\\BAD\\list.htm (@/info/BAD/list.htm) is not a regular file and "
       "is left alone (error 75: access denied)",
       {{"info/BAD/list.bcm", 'f'}, {"info/BAD/list.htm", 'p'}}},
      // The host could hold these names; the mailbox's paths cannot.
      {"star in the name", "A*B", listAndStalePage, "   error 64",
       "not usable as a file name: INFO\\A*B\\list.bcm (error 64: bad file "
       "name)",
       {{"info/A*B/list.bcm", 'f'}, {"info/A*B/list.htm", 'f'}}},
      {"question mark in the name", "WHAT?", listAndStalePage, "   error 64",
       "not usable as a file name: INFO\\WHAT?\\list.bcm (error 64: bad "
       "file name)",
       {{"info/WHAT?/list.bcm", 'f'}, {"info/WHAT?/list.htm", 'f'}}},
      {"control character in the name", "TAB\tX", listAndStalePage,
       "   error 64",
       "not usable as a file name: INFO\\TAB\\x09X\\list.bcm (error 64: "
       "bad file name)",
       {{"info/TAB\tX/list.bcm", 'f'}, {"info/TAB\tX/list.htm", 'f'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteGoodBoards(box);
    box.Write("BULLETIN.BCM", CrLf({"FIRST", c.board, "LAST"}));
    c.rig(box, "info/" + c.board);

    const RunResult result = box.Run();

    EXPECT_EQ(result.console,
              CompleteConsole(ProgressLine(1, "FIRST") +
                              ProgressLine(1, c.board, c.status) +
                              ProgressLine(1, "LAST")));
    EXPECT_EQ(result.exitStatus, 0);
    std::string report = c.report;
    if (const std::size_t root = report.find('@'); root != std::string::npos) {
      report.replace(root, 1, box.root());
    }
    // A control character in a name shows as \xNN.
    std::string shownBoard = c.board;
    if (const std::size_t tab = shownBoard.find('\t');
        tab != std::string::npos) {
      shownBoard.replace(tab, 1, "\\x09");
    }
    EXPECT_EQ(result.diagnostics,
              report.empty() ? ""
                             : "boardbook2html: board " + shownBoard + ": " +
                                   report + "\n");
    EXPECT_EQ(box.Read("info/bulletin.htm"),
              IndexPage(kIndexTitle, ListedEntry("FIRST") +
                                         UnlistedEntry(c.board) +
                                         ListedEntry("LAST")));
    EXPECT_EQ(box.Read("info/FIRST/list.htm"), BoardPageOf("FIRST"));
    EXPECT_EQ(box.Read("info/LAST/list.htm"), BoardPageOf("LAST"));

    std::vector<std::string> files = {
        "BULLETIN.BCM",        "init.bcm",           "info/bulletin.htm",
        "info/FIRST/list.bcm", "info/FIRST/list.htm", "info/LAST/list.bcm",
        "info/LAST/list.htm"};
    for (const Left& left : c.left) {
      files.push_back(left.path);
      EXPECT_EQ(KindOf(box, left.path), left.kind) << left.path;
      if (left.kind == 'f') ExpectUnchanged(box, left.path);
    }
    EXPECT_EQ(box.Files(), Sorted(files));
  }
}

// The converter holds at most the three standard files, the board index,
// the lock of the mailbox's directory, the index page, one board's message
// list and the board's directory when it creates the board's page; the
// INFOPATH directory is open while the index page is created. Each lower limit on open files makes one more of these
// fail. The directories are spelled on disk as `infoDir`, `firstDir` and
// `lastDir`: when that differs from the capitals that the converter looks
// for, finding them takes a directory listing, which takes a file of its own.
void ExpectOpenFileLimitsMet(const std::string& infoDir,
                             const std::string& firstDir,
                             const std::string& lastDir) {
  struct Case {
    rlim_t limit;
    const char* what;
    int runLevelNumber;  // 0: the run completes
    std::string status;  // of every board
    std::string named;   // by the report of a run-level failure
  };
  const Case cases[] = {
      {4, "no room for the lock", 67, "", "cannot lock"},
      {5, "no room for the INFOPATH directory", 67, "", "bulletin.htm"},
      {6, "no room for the index page", 67, "", "bulletin.htm"},
      {7, "no room for a message list", 0, "   error 67", ""},
      {8, "no room for a board page", 0, "   error 67", ""},
      {9, "room for everything", 0, "", ""},
  };
  const std::string first = infoDir + "/" + firstDir;
  const std::string last = infoDir + "/" + lastDir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write(first + "/list.bcm", kList);
    box.Write(last + "/list.bcm", kList);
    box.Write("BULLETIN.BCM", CrLf({"FIRST", "LAST"}));

    const RunResult result =
        RunLimited(box, {.openFiles = c.limit, .fileSize = {}});

    std::vector<std::string> files = {"BULLETIN.BCM", "init.bcm",
                                      first + "/list.bcm", last + "/list.bcm"};
    if (c.runLevelNumber != 0) {
      EXPECT_EQ(result.console, ConsoleStart());
      ExpectFailureReport(result, c.runLevelNumber, c.named);
    } else {
      EXPECT_EQ(result.console,
                CompleteConsole(ProgressLine(1, "FIRST", c.status) +
                                ProgressLine(1, "LAST", c.status)));
      EXPECT_EQ(result.exitStatus, 0);
      const bool listed = c.status.empty();
      // One line for each failed board.
      const std::string& report = result.diagnostics;
      EXPECT_EQ(std::count(report.begin(), report.end(), '\n'),
                listed ? 0 : 2)
          << report;
      if (!listed) {
        EXPECT_TRUE(report.starts_with("boardbook2html: board FIRST: "))
            << report;
        EXPECT_NE(report.find("\nboardbook2html: board LAST: "),
                  std::string::npos)
            << report;
        const std::string ending = " (error 67: cannot create file)\n";
        EXPECT_TRUE(report.ends_with(ending)) << report;
        EXPECT_EQ(report.find(ending), report.find('\n') + 1 - ending.size())
            << report;
      }
      EXPECT_EQ(box.Read(infoDir + "/bulletin.htm"),
                IndexPage(kIndexTitle,
                          listed ? ListedEntry("FIRST", firstDir) +
                                       ListedEntry("LAST", lastDir)
                                 : UnlistedEntry("FIRST") +
                                       UnlistedEntry("LAST")));
      files.push_back(infoDir + "/bulletin.htm");
      if (listed) {
        EXPECT_EQ(box.Read(first + "/list.htm"), BoardPageOf("FIRST"));
        files.push_back(first + "/list.htm");
        files.push_back(last + "/list.htm");
      }
    }
    EXPECT_EQ(box.Files(), Sorted(files));
  }
}

TEST(FaultTest, TooManyOpenFiles) {
  if (ConverterChecksDynamicTypes()) {
    GTEST_SKIP() << "the sanitizer's type checks need open files of their own";
  }
  {
    SCOPED_TRACE("directories spelled as the converter looks for them");
    ExpectOpenFileLimitsMet("INFO", "FIRST", "LAST");
  }
  {
    SCOPED_TRACE("directories in lower case");
    ExpectOpenFileLimitsMet("info", "first", "last");
  }
}

// A failure outside a board step ends the run at once, in whichever phase of
// the index page it comes; what was written stays, nothing else is touched.
TEST(FaultTest, RunLevelFailuresInEachPhaseOfTheIndexPage) {
  using Rig = std::function<void(const Mailbox&)>;
  struct Case {
    const char* what;
    std::string settings;
    std::string boardIndex;
    Rig rig;
    int number;
    std::string named;  // the file the report names, if it names one
    std::string progress;
    // What the index page path holds afterwards, when it is a regular file.
    std::optional<std::string> indexPage;
    std::vector<std::string> files;  // besides the good boards' lists
  };
  const Case cases[] = {
      {"phase (a): the index page is a directory", kSettings, kBoardIndex,
       [](const Mailbox& box) { box.Write("info/bulletin.htm/keep", kKept); },
       75, "bulletin.htm", "", std::nullopt, {"info/bulletin.htm/keep"}},
      {"phase (a): the index page is a device", kSettings, kBoardIndex,
       [](const Mailbox& box) {
         MakeSymlink(box, "info/bulletin.htm", "/dev/full");
       },
       75, "bulletin.htm", "", std::nullopt, {"info/bulletin.htm"}},
      {"phase (a): the index page is the open board index", kSettings,
       kBoardIndex,
       [](const Mailbox& box) {
         MakeSymlink(box, "info/bulletin.htm", "../BULLETIN.BCM");
       },
       55, "bulletin.htm", "", kBoardIndex, {"info/bulletin.htm"}},
      {"phase (a): a directory of INFOPATH is a file",
       CrLf({"INFOPATH info\\FIRST\\list.bcm\\pages"}), kBoardIndex,
       [](const Mailbox&) {}, 76, "bulletin.htm", "", std::nullopt, {}},
      {"phase (a): INFOPATH is not usable", CrLf({"INFOPATH info|pages"}),
       kBoardIndex, [](const Mailbox& box) { box.MakeDirectory("info|pages"); },
       64, "bulletin.htm", "", std::nullopt, {}},
      // A failure after the first board changes no page, the first board's
      // included.
      {"phase (b): a line of the board index is too long", kSettings,
       "FIRST\r\n" + std::string(40000, 'X') + "\r\nLAST\r\n",
       [](const Mailbox&) {}, 5, "BULLETIN.BCM", ProgressLine(1, "FIRST"),
       std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteGoodBoards(box);
    box.Write("init.bcm", c.settings);
    box.Write("BULLETIN.BCM", c.boardIndex);
    c.rig(box);

    const RunResult result = box.Run();

    EXPECT_EQ(result.console, ConsoleStart() + c.progress);
    ExpectFailureReport(result, c.number, c.named);
    EXPECT_EQ(box.Read("info/bulletin.htm"), c.indexPage);
    EXPECT_EQ(box.Read("BULLETIN.BCM"), c.boardIndex);
    if (box.Exists("info/FIRST/list.htm")) {
      EXPECT_EQ(box.Read("info/FIRST/list.htm"), BoardPageOf("FIRST"));
    }
    std::vector<std::string> files = c.files;
    for (const char* file : {"BULLETIN.BCM", "init.bcm", "info/FIRST/list.bcm",
                             "info/LAST/list.bcm"}) {
      files.push_back(file);
    }
    EXPECT_EQ(box.Files(), Sorted(files));
    for (const std::string& file : c.files) {
      if (file.ends_with("keep")) ExpectUnchanged(box, file);
    }
  }
}

// The disk fills up while the index page is finished: at the closing of the
// index stream after the last entry, at the page foot, or within the foot.
// The file size limit puts the end of the disk at an exact byte. The run
// fails and changes no page: the index page of the run before stays as it
// was, and so do the board pages, which the old index page links.
TEST(FaultTest, IndexPageOnAFullDiskAfterTheWalk) {
  // A long address makes the index page larger than any board page, so
  // that only the index page reaches the limit.
  const std::string address(300, 'A');
  const std::string title = address + " BOX - Bulletins";
  const std::string entries = ListedEntry("FIRST") + ListedEntry("LAST");
  const std::string withoutFoot =
      PageHead(title) + HomepageBlock() + entries;
  const std::string whole = withoutFoot + PageFoot();
  ASSERT_LT(BoardPageOf("FIRST").size() + 100, withoutFoot.size());

  struct Case {
    const char* what;
    std::size_t limit;
    std::string indexPage;
  };
  const Case cases[] = {
      {"the entries do not fit", withoutFoot.size() - 10, kKept},
      {"no room for the foot", withoutFoot.size(), kKept},
      {"room for half the foot", withoutFoot.size() + 9, kKept},
      {"room for the whole page", whole.size(), whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    WriteGoodBoards(box);
    box.Write("info/bulletin.htm", kKept);
    box.Write("info/FIRST/list.htm", kKept);
    box.Write("info/LAST/list.htm", kKept);
    box.Write("init.bcm",
              CrLf({"INFOPATH info", "BOXADDRESS " + address, "BOXHEADER Box"}));
    box.Write("BULLETIN.BCM", CrLf({"FIRST", "LAST"}));

    const RunResult result = RunLimited(box, {.openFiles = {}, .fileSize = c.limit});

    const std::string progress =
        ProgressLine(1, "FIRST") + ProgressLine(1, "LAST");
    if (c.indexPage == whole) {
      EXPECT_EQ(result.console, CompleteConsole(progress));
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.diagnostics, "");
    } else {
      EXPECT_EQ(result.console, ConsoleStart() + progress);
      ExpectFailureReport(result, 61, "bulletin.htm");
    }
    EXPECT_EQ(box.Read("info/bulletin.htm"), c.indexPage);
    const bool published = c.indexPage == whole;
    EXPECT_EQ(box.Read("info/FIRST/list.htm"),
              published ? BoardPageOf("FIRST") : kKept);
    EXPECT_EQ(box.Read("info/LAST/list.htm"),
              published ? BoardPageOf("LAST") : kKept);
    EXPECT_EQ(box.Files().size(), 7u);  // no new version left behind
  }
}

// A file-size limit (ulimit -f, LimitFSIZE=) reached while a board's page
// is written: the board fails with 61 as on a full disk, its page of the
// run before stays as it was, and the run goes on. The failure is the
// board's own: the next board, whose list is gone, loses its page.
TEST(FaultTest, BoardPageOverTheFileSizeLimit) {
  Mailbox box;
  WriteGoodBoards(box);
  box.Write("BULLETIN.BCM", CrLf({"FIRST", "BIG", "GONE", "LAST"}));
  box.Write("info/BIG/list.bcm", ListOf(200));
  box.Write("info/BIG/list.htm", kKept);
  box.Write("info/GONE/list.htm", kKept);
  const std::string bigPage =
      BoardPage("BOX - List Board BIG", PageLinesOf(200));
  const std::string indexPage =
      IndexPage(kIndexTitle, ListedEntry("FIRST") + UnlistedEntry("BIG") +
                                 UnlistedEntry("GONE") + ListedEntry("LAST"));
  const std::size_t limit = 4096;
  ASSERT_GT(bigPage.size(), limit);
  ASSERT_LT(indexPage.size(), limit);

  const RunResult result =
      RunLimited(box, {.openFiles = {}, .fileSize = limit});

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console,
            CompleteConsole(ProgressLine(1, "FIRST") +
                            ProgressLine(1, "BIG", "   error 61") +
                            ProgressLine(1, "GONE", "   error 53") +
                            ProgressLine(1, "LAST")));
  EXPECT_EQ(box.Read("info/bulletin.htm"), indexPage);
  EXPECT_EQ(box.Read("info/FIRST/list.htm"), BoardPageOf("FIRST"));
  EXPECT_EQ(box.Read("info/LAST/list.htm"), BoardPageOf("LAST"));
  ExpectUnchanged(box, "info/BIG/list.htm");
  EXPECT_EQ(box.Files(),
            Sorted({"BULLETIN.BCM", "init.bcm", "info/bulletin.htm",
                    "info/BIG/list.bcm", "info/BIG/list.htm",
                    "info/FIRST/list.bcm", "info/FIRST/list.htm",
                    "info/LAST/list.bcm", "info/LAST/list.htm"}));
}

// The index page's name is taken by a directory while the walk waits for a
// key before the next line of the board index: the new index page cannot
// take its place, and the run ends with exit status 1.
// The earlier page, moved aside meanwhile, stays as it was, and the new one
// is not left behind.
TEST(FaultTest, IndexPageWhoseNameIsTakenDuringTheWalk) {
  Mailbox box;
  WriteGoodBoards(box);
  box.Write("info/bulletin.htm", kKept);
  box.Write("BULLETIN.BCM", CrLf({"FIRST", "LAST"}));
  // Standard input is a FIFO: the walk waits for a byte before each line.
  Mailbox scratch;
  MakeFifo(scratch, "input");
  const FifoEnd keys = FifoEnd::Feeder(scratch.PathOf("input"));
  SessionOptions options;
  options.standardInput = scratch.PathOf("input");

  TerminalSession session(box, TerminalSession::FreshModes(), options);
  keys.Write("x");
  ASSERT_TRUE(session.WaitForConsole(ProgressLine(1, "FIRST")));
  std::filesystem::rename(box.PathOf("info/bulletin.htm"),
                          box.PathOf("info/held.htm"));
  box.Write("info/bulletin.htm/keep", kKept);
  keys.Write("x");
  const int status = session.Finish();

  ASSERT_TRUE(WIFEXITED(status)) << status;
  RunResult result{session.console(), session.diagnostics(),
                   WEXITSTATUS(status)};
  // The pages take their places after the walk and before "ok", which the
  // failed run does not show.
  EXPECT_EQ(result.console,
            ConsoleStart() + ProgressLine(1, "FIRST") + ProgressLine(1, "LAST"));
  ExpectFailureReport(result, 75, "bulletin.htm");
  EXPECT_EQ(box.Files(),
            Sorted({"BULLETIN.BCM", "init.bcm", "info/FIRST/list.bcm",
                    "info/FIRST/list.htm", "info/LAST/list.bcm",
                    "info/LAST/list.htm", "info/bulletin.htm/keep",
                    "info/held.htm"}));
  ExpectUnchanged(box, "info/bulletin.htm/keep");
  ExpectUnchanged(box, "info/held.htm");
  EXPECT_EQ(box.Read("info/LAST/list.htm"), BoardPageOf("LAST"));
}

}  // namespace
}  // namespace boardbook::testing
