// The converter at a terminal: keys typed while it runs, and the terminal's
// modes after every way the run can end.
//
// The tests never race the converter. They act while it waits: at a write
// to the console while the terminal's output is stopped (as by Ctrl-S), or
// on a FIFO that the test holds as a board's page (the board step waits
// until the test reads the page).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <thread>
#include <vector>

#include "host/host_fixture.h"
#include "host/terminal_session.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {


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

// The modes a shell's line editor sets while it waits at its prompt: keys
// one at a time, without the terminal's echo.
struct termios PromptModes() {
  struct termios modes = ModesBefore();
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// While the converter runs, keys arrive one at a time without echo.
void ExpectKeyModes(const struct termios& modes) {
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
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
  const std::vector<std::string> boards = {"ONE", "TWO", "THREE", "FOUR"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    LayMailboxWithMissingBoards(box, boards);
    const struct termios before = ModesBefore();

    SessionOptions options;
    options.outputStopped = true;
    TerminalSession session(box, before, options);
    // Held at the banner, with its modes set: the walk has not begun.
    ASSERT_TRUE(session.WaitUntilConverterWaits());
    ASSERT_TRUE(session.TypeAhead(c.keys));
    session.ResumeOutput();
    const int status = session.Finish();

    std::string progress;
    std::string entries;
    std::string reports;
    for (int i = 0; i < c.boardsHandled; ++i) {
      progress += ProgressLine(1, boards[i], "   error 76");
      entries += CrLf({"<LI><B><U>" + boards[i] + "(0)</B></U>"});
      reports += MissingBoardReport(box, boards[i]);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.boardsHandled == 4 ? 0 : 3);
    if (c.boardsHandled == 4) {
      EXPECT_EQ(session.console(), CompleteConsole(progress));
      EXPECT_EQ(session.diagnostics(), reports);
      EXPECT_EQ(box.Read("info/bulletin.htm"), IndexPage(kIndexTitle, entries));
    } else {
      EXPECT_EQ(session.console(), ConsoleStart() + progress);
      EXPECT_EQ(session.diagnostics(),
                reports + "boardbook2html: stopped by Escape; no page was changed\n");
      ExpectNoPagePublished(box);
    }
    ExpectSameModes(before, session.Modes());
  }
}

// The board step of SLOW is held until the test has typed Escape, so the key
// comes in the middle of the step.
// The step is not interrupted; the run stops before the next line.
TEST(TerminalTest, EscapeTypedDuringABoardStepStopsBeforeTheNextLine) {
  Mailbox box;
  const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});
  const struct termios before = ModesBefore();

  TerminalSession session(box, before);
  ASSERT_TRUE(slow->Hold(session.converterPid()));
  ExpectKeyModes(session.Modes());
  ASSERT_TRUE(session.TypeAhead("\x1b"));
  slow->Release();
  const int status = session.Finish();

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(session.console(),
            ConsoleStart() + ProgressLine(1, "ONE") + ProgressLine(1, "SLOW"));
  EXPECT_EQ(session.diagnostics(),
            "boardbook2html: stopped by Escape; no page was changed\n");
  ExpectNoPagePublished(box);
  ExpectSameModes(before, session.Modes());
}

// With standard error on the terminal too, the report of a failed board
// follows its finished progress line: the line is never split on the screen.
TEST(TerminalTest, ReportOfAFailedBoardFollowsItsProgressLine) {
  Mailbox box;
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"ONE", "GONE", "THREE"}));
  box.Write("info/ONE/list.bcm", ListOf(1));
  box.Write("info/THREE/list.bcm", ListOf(1));
  SessionOptions options;
  options.diagnosticsOnTerminal = true;

  TerminalSession session(box, ModesBefore(), options);
  const int status = session.Finish();

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(session.console(),
            CompleteConsole(ProgressLine(1, "ONE") +
                            ProgressLine(1, "GONE", "   error 76") +
                            MissingBoardReport(box, "GONE") +
                            ProgressLine(1, "THREE")));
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

// SIGINT, SIGTERM and SIGHUP in the middle of a board step, and Ctrl-C
// typed there: the step is finished, the run stops before the next line
// without changing a page, and the terminal gets its modes back.
TEST(TerminalTest, StopSignalsEndTheRunAtTheNextIndexLine) {
  struct Case {
    const char* what;
    int signalNumber;
    bool typed;  // Ctrl-C typed on the terminal rather than sent
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"Ctrl-C", SIGINT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});
    struct termios before = ModesBefore();
    // Without NOFLSH the terminal drops the output it still holds when it
    // turns Ctrl-C into the signal: console bytes that the test wants.
    before.c_lflag |= NOFLSH;

    TerminalSession session(box, before);
    ASSERT_TRUE(slow->Hold(session.converterPid()));
    ExpectKeyModes(session.Modes());
    if (c.typed) {
      session.Type("\x03");
    } else {
      session.Signal(c.signalNumber);
    }
    slow->Release();
    const int status = session.Finish();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signalNumber);
    EXPECT_EQ(session.console(), ConsoleStart() + ProgressLine(1, "ONE") +
                                     ProgressLine(1, "SLOW"));
    EXPECT_EQ(session.diagnostics(),
              std::string("boardbook2html: stopped by SIG") +
                  sigabbrev_np(c.signalNumber) + "; no page was changed\n");
    ExpectNoPagePublished(box);
    ExpectSameModes(before, session.Modes());
  }
}

// A second stop signal, or SIGQUIT, ends the converter at once, in the
// middle of a board step; the terminal gets its modes back before the
// process dies of the signal.
TEST(TerminalTest, SecondStopSignalOrQuitEndsAtOnceWithTheModesRestored) {
  struct Case {
    const char* what;
    std::vector<int> sent;
  };
  // When both are waiting, the lower number is taken first: SIGTERM comes
  // second either way.
  const Case cases[] = {
      {"SIGINT, then SIGTERM", {SIGINT, SIGTERM}},
      {"SIGQUIT", {SIGQUIT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW"});
    const struct termios before = ModesBefore();

    TerminalSession session(box, before);
    ASSERT_TRUE(slow->Hold(session.converterPid()));
    ExpectKeyModes(session.Modes());
    for (const int signalNumber : c.sent) session.Signal(signalNumber);
    slow->Release();
    const int status = session.Finish();
    // Ended at once: no page is published.
    for (const char* page :
         {"info/bulletin.htm", "info/ONE/list.htm", "info/SLOW/list.htm"}) {
      EXPECT_FALSE(box.Exists(page)) << page;
    }

    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.sent.back());
    EXPECT_EQ(session.console(),
              ConsoleStart() + ProgressLine(1, "ONE") + " 1            SLOW");
    ExpectSameModes(before, session.Modes());
  }
}

// Started as a background job ("boardbook2html &"): the terminal belongs to
// the shell. The converter neither reads it nor changes its modes, is never
// stopped, also when the terminal stops background jobs that write to it
// (TOSTOP), and converts the whole board index.
TEST(TerminalTest, BackgroundJobLeavesTheTerminalAlone) {
  for (const bool stopOnOutput : {false, true}) {
    SCOPED_TRACE(stopOnOutput ? "with TOSTOP" : "without TOSTOP");
    Mailbox box;
    const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});
    // The shell waits at its prompt meanwhile.
    struct termios before = PromptModes();
    if (stopOnOutput) before.c_lflag |= TOSTOP;

    TerminalSession session(box, before,
                            {.background = true, .standardInput = {}, .ignoredSignals = {}});
    ASSERT_TRUE(slow->Hold(session.converterPid()));
    ExpectSameModes(before, session.Modes());
    // The Escape is for the shell: the converter must not take it.
    ASSERT_TRUE(session.TypeAhead("\x1b"));
    slow->Release();
    const int status = session.Finish();
    ExpectSlowPage(box);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(session.console(),
              CompleteConsole(ProgressLine(1, "ONE") + ProgressLine(1, "SLOW") +
                              ProgressLine(1, "THREE")));
    EXPECT_EQ(session.diagnostics(), "");
    EXPECT_EQ(box.Read("info/bulletin.htm"),
              IndexPage(kIndexTitle, ListedEntry("ONE", 1) +
                                         ListedEntry("SLOW", kSlowMessages) +
                                         ListedEntry("THREE", 1)));
    EXPECT_EQ(session.UnreadKeys(), 1);
    ExpectSameModes(before, session.Modes());
  }
}

// A job moved between foreground and background while it runs: it takes
// keys only in the foreground, sets its modes again when it comes back to a
// terminal whose modes the shell has set, and restores the modes at the end
// when they are still its own.
TEST(TerminalTest, JobMovedBetweenForegroundAndBackgroundKeepsWorking) {
  const auto entryOf = [](const std::string& board) {
    return CrLf({"<LI><B><U>" + board + "(0)</B></U>"});
  };
  SessionOptions stopped;
  stopped.outputStopped = true;
  {
    SCOPED_TRACE("back to the foreground, where an Escape waits");
    // More boards than the walk gets through while the test lets it go:
    // their console lines alone fill the terminal's buffer.
    std::vector<std::string> boards;
    for (int i = 1; i <= 5000; ++i) boards.push_back("B" + std::to_string(i));
    Mailbox box;
    LayMailboxWithMissingBoards(box, boards);
    const struct termios before = ModesBefore();

    TerminalSession session(box, before, stopped);
    ASSERT_TRUE(session.WaitUntilConverterWaits());
    ExpectKeyModes(session.Modes());
    ASSERT_TRUE(session.MoveToBackground());
    // The shell sets its prompt's modes when it takes over.
    const struct termios shellModes = PromptModes();
    session.SetModes(shellModes);
    ASSERT_TRUE(session.TypeAhead("\x1b"));
    // The walk goes on in the background for a board or more, and is held
    // again at a write to the console.
    const std::string first = ProgressLine(1, boards[0], "   error 76");
    while (session.console().find(first) == std::string::npos) {
      session.ResumeOutput();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      session.StopOutput();
      ASSERT_TRUE(session.WaitUntilConverterWaits());
    }
    EXPECT_EQ(session.UnreadKeys(), 1);
    ExpectSameModes(shellModes, session.Modes());
    ASSERT_TRUE(session.MoveToForeground());
    session.ResumeOutput();
    const int status = session.Finish();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // The boards up to the one it was held at; Escape before the next.
    const std::string& console = session.console();
    std::size_t handled = 0;
    for (std::size_t at = console.find("error 76"); at != std::string::npos;
         at = console.find("error 76", at + 1)) {
      ++handled;
    }
    ASSERT_GT(handled, 0u);
    ASSERT_LT(handled, boards.size());
    std::string progress;
    std::string reports;
    for (std::size_t i = 0; i < handled; ++i) {
      progress += ProgressLine(1, boards[i], "   error 76");
      reports += MissingBoardReport(box, boards[i]);
    }
    EXPECT_EQ(console, ConsoleStart() + progress);
    EXPECT_EQ(session.diagnostics(),
              reports + "boardbook2html: stopped by Escape; no page was changed\n");
    ExpectNoPagePublished(box);
    EXPECT_EQ(session.UnreadKeys(), 0);
    // The modes it found when it came back are the ones it restores.
    ExpectSameModes(shellModes, session.Modes());
  }
  {
    SCOPED_TRACE("ending in the background with its own modes in force");
    Mailbox box;
    LayMailboxWithMissingBoards(box, {"ONE", "TWO", "THREE"});
    const struct termios before = ModesBefore();

    TerminalSession session(box, before, stopped);
    ASSERT_TRUE(session.WaitUntilConverterWaits());
    ExpectKeyModes(session.Modes());
    ASSERT_TRUE(session.MoveToBackground());
    session.ResumeOutput();
    const int status = session.Finish();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(session.console(),
              CompleteConsole(ProgressLine(1, "ONE", "   error 76") +
                              ProgressLine(1, "TWO", "   error 76") +
                              ProgressLine(1, "THREE", "   error 76")));
    EXPECT_EQ(box.Read("info/bulletin.htm"),
              IndexPage(kIndexTitle,
                        entryOf("ONE") + entryOf("TWO") + entryOf("THREE")));
    ExpectSameModes(before, session.Modes());
  }
}

}  // namespace
}  // namespace boardbook::testing
