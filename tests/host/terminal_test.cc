// The converter at a terminal: keys typed while it runs, and the terminal's
// modes after every way the run can end.
//
// The tests never race the converter. They act while it waits on a FIFO
// that the test holds: the board index (the walk waits for its next line) or
// a board's page (the board step waits until the test reads the page).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "host/host_fixture.h"
#include "host/terminal_session.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

const std::string kSettings =
    CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Box"});
const std::string kIndexTitle = "DB0TST BOX - Bulletins";
const std::string kIndexStart = PageHead(kIndexTitle) + HomepageBlock();

// The modes the terminal has before each run: a fresh terminal's, with
// values in the fields that the converter changes that no reset to common
// defaults would give back.
struct termios ModesBefore() {
  struct termios modes = TerminalSession::FreshModes();
  modes.c_cc[VMIN] = 4;
  modes.c_cc[VTIME] = 9;
  modes.c_lflag &= static_cast<tcflag_t>(~ECHOK);
  return modes;
}

void ExpectSameModes(const struct termios& expected,
                     const struct termios& actual) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  EXPECT_EQ(actual.c_line, expected.c_line);
  for (std::size_t i = 0; i < NCCS; ++i) {
    EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "control character " << i;
  }
  EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
  EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
}

// While the converter runs, keys arrive one at a time without echo.
void ExpectKeyModes(const struct termios& modes) {
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
}

// A list of `count` messages and the lines of its page.
std::string ListOf(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += "9C1FTE1\r\n";
  return list;
}
std::string PageLinesOf(int count) {
  std::string lines;
  for (int i = 1; i <= count; ++i) {
    lines += " " + std::to_string(i) +
             ")  01.12.1999 15:58:56 <A HREF=\"9C1FTE1\"></A>     <BR>\r\n";
  }
  return lines;
}

// A mailbox whose board index lists `boards`: SLOW has a list of 200
// messages and a page that is a FIFO, whose returned end the test drains;
// every other board has a list of one message.
FifoEnd LayMailboxWithSlowBoard(const Mailbox& box,
                                std::initializer_list<std::string_view> boards) {
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf(boards));
  for (const std::string_view board : boards) {
    const std::string dir = "info/" + std::string(board);
    box.Write(dir + "/list.bcm", ListOf(board == "SLOW" ? 200 : 1));
  }
  MakeFifo(box, "info/SLOW/list.htm");
  return FifoEnd::Drain(box.PathOf("info/SLOW/list.htm"));
}

std::string ListedEntry(const std::string& board, int count) {
  return CrLf({ListedBoardEntry(board, board, std::to_string(count))});
}

// Keys typed before the walk begins: one is taken per line of the board
// index, a cursor or function key as one key, and only Escape stops.
TEST(TerminalTest, KeysTypedAheadAreTakenOnePerIndexLine) {
  struct Case {
    const char* what;
    std::string keys;
    int boardsHandled;  // all four: the run is complete
  };
  const Case cases[] = {
      {"Escape alone", "\x1b", 0},
      {"two keys, then Escape", "ab\x1b", 2},
      {"a cursor key", "\x1b[A", 4},
      {"a cursor key, a key, Escape", "\x1b[Az\x1b", 2},
      {"a function key in the short form, a key, Escape", "\x1bOPz\x1b", 2},
      {"a function key with a number, a key, Escape", "\x1b[15~z\x1b", 2},
      {"Alt and a letter, a key, Escape", "\x1bxz\x1b", 2},
  };
  const std::string boards[] = {"ONE", "TWO", "THREE", "FOUR"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.MakeDirectory("info");
    MakeFifo(box, "BULLETIN.BCM");
    const FifoEnd boardIndex = FifoEnd::Feeder(box.PathOf("BULLETIN.BCM"));
    const struct termios before = ModesBefore();

    TerminalSession session(box, before);
    // The walk cannot begin before the board index has a line.
    ASSERT_TRUE(session.WaitForConsole(ConsoleStart()));
    ASSERT_TRUE(session.TypeAhead(c.keys));
    boardIndex.Write(CrLf({"ONE", "TWO", "THREE", "FOUR"}) + "\x1a");
    const int status = session.Finish();

    std::string progress;
    std::string entries;
    for (int i = 0; i < c.boardsHandled; ++i) {
      progress += ProgressLine(1, boards[i], "   error 76");
      entries += CrLf({"<LI><B><U>" + boards[i] + "(0)</B></U>"});
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.boardsHandled == 4 ? 0 : 3);
    if (c.boardsHandled == 4) {
      EXPECT_EQ(session.console(), CompleteConsole(progress));
      EXPECT_EQ(session.diagnostics(), "");
      EXPECT_EQ(box.Read("info/bulletin.htm"), IndexPage(kIndexTitle, entries));
    } else {
      EXPECT_EQ(session.console(), ConsoleStart() + progress);
      EXPECT_NE(session.diagnostics().find("Escape"), std::string::npos)
          << session.diagnostics();
      EXPECT_EQ(box.Read("info/bulletin.htm"), kIndexStart + entries);
    }
    ExpectSameModes(before, session.Modes());
  }
}

// The board step of SLOW writes its page into a FIFO that the test reads
// only when it has typed Escape, so the key comes in the middle of the step.
// The step is not interrupted; the run stops before the next line.
TEST(TerminalTest, EscapeTypedDuringABoardStepStopsBeforeTheNextLine) {
  Mailbox box;
  const FifoEnd page = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});
  const struct termios before = ModesBefore();

  TerminalSession session(box, before);
  ASSERT_TRUE(page.WaitForData());
  ExpectKeyModes(session.Modes());
  ASSERT_TRUE(session.TypeAhead("\x1b"));
  EXPECT_EQ(page.ReadToEnd(),
            BoardPage("BOX - List Board SLOW", PageLinesOf(200)));
  const int status = session.Finish();

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(session.console(), ConsoleStart() + ProgressLine(1, "ONE") +
                                   ProgressLine(1, "SLOW"));
  EXPECT_NE(session.diagnostics().find("Escape"), std::string::npos);
  EXPECT_EQ(box.Read("info/bulletin.htm"),
            kIndexStart + ListedEntry("ONE", 1) + ListedEntry("SLOW", 200));
  EXPECT_FALSE(box.Exists("info/THREE/list.htm"));
  ExpectSameModes(before, session.Modes());
}

TEST(TerminalTest, RunLevelFailureRestoresTheModes) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.MakeDirectory("info");
  const struct termios before = ModesBefore();

  TerminalSession session(box, before);
  const int status = session.Finish();

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(session.console(), ConsoleStart());
  EXPECT_NE(session.diagnostics().find("BULLETIN.BCM"), std::string::npos);
  ExpectSameModes(before, session.Modes());
}

// A signal that ends the converter in the middle of a board step: the
// terminal gets its modes back before the process dies of the signal.
TEST(TerminalTest, SignalsEndingTheRunRestoreTheModes) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    Mailbox box;
    const FifoEnd page = LayMailboxWithSlowBoard(box, {"ONE", "SLOW"});
    const struct termios before = ModesBefore();

    TerminalSession session(box, before);
    ASSERT_TRUE(page.WaitForData());
    ExpectKeyModes(session.Modes());
    session.Signal(signalNumber);
    const int status = session.Finish();

    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(session.console().starts_with(ConsoleStart() +
                                              ProgressLine(1, "ONE")))
        << session.console();
    ExpectSameModes(before, session.Modes());
  }
}

}  // namespace
}  // namespace boardbook::testing
