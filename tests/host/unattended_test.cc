// The converter run as cron, systemd and scripts run it: with standard
// streams closed, with a standard input that never gives a byte, and twice
// at once on the same mailbox.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/host_fixture.h"
#include "host/terminal_session.h"
#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

const std::string kOnePage = BoardPage("BOX - List Board ONE", PageLinesOf(1));

std::string ListedEntry(const std::string& board, int count = 1) {
  return CrLf({ListedBoardEntry(board, board, std::to_string(count))});
}

// A descriptor closed before the converter starts is opened on /dev/null:
// no mailbox file or page takes its number. A closed standard input reads as
// an empty one; what goes to a closed standard output or error is dropped.
TEST(UnattendedTest, ClosedStandardStreamsAreNeverTakenByMailboxFiles) {
  struct Case {
    const char* what;
    std::vector<int> closed;
    StandardInput input;
    int exitStatus;
    std::string console;
    std::string diagnostics;
    std::optional<std::string> indexPage;  // nothing for a stopped run
  };
  // ONE has a page, BAD has no list.
  const std::string entries =
      ListedEntry("ONE") + CrLf({"<LI><B><U>BAD(0)</B></U>"});
  const Case cases[] = {
      {"standard input closed",
       {0},
       StandardInput::Endless(),
       3,
       ConsoleStart(),
       "boardbook2html: stopped: standard input has ended, and no page was "
       "changed; an unattended run needs an input that never ends, such as "
       "</dev/zero, or the packaged boardbook2html.timer\n",
       std::nullopt},
      {"standard output and error closed, stopped after two boards",
       {1, 2},
       StandardInput::Bytes("ab\x1b"),
       3,
       "",
       "",
       std::nullopt},
      {"standard output and error closed, complete run",
       {1, 2},
       StandardInput::Endless(),
       0,
       "",
       "",
       IndexPage(kIndexTitle, entries + ListedEntry("THREE"))},
      {"all three closed",
       {0, 1, 2},
       StandardInput::Endless(),
       3,
       "",
       "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", CrLf({"ONE", "BAD", "THREE"}));
    box.Write("info/ONE/list.bcm", ListOf(1));
    box.MakeDirectory("info/BAD");
    box.Write("info/THREE/list.bcm", ListOf(1));

    const std::vector<int> closed = c.closed;
    const RunResult result =
        box.RunProgram(ConverterBinary(), c.input, [closed] {
          for (const int fd : closed) close(fd);
        });

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.console, c.console);
    EXPECT_EQ(result.diagnostics, c.diagnostics);
    EXPECT_EQ(box.Read("info/bulletin.htm"), c.indexPage);
    EXPECT_EQ(box.Read("BULLETIN.BCM"), CrLf({"ONE", "BAD", "THREE"}));
    EXPECT_EQ(box.Read("init.bcm"), kSettings);
    std::vector<std::string> files = {"BULLETIN.BCM", "info/ONE/list.bcm",
                                      "info/THREE/list.bcm", "init.bcm"};
    if (c.exitStatus == 0) {
      files.push_back("info/bulletin.htm");
      EXPECT_EQ(box.Read("info/ONE/list.htm"), kOnePage);
      files.push_back("info/ONE/list.htm");
      EXPECT_EQ(box.Read("info/THREE/list.htm"),
                BoardPage("BOX - List Board THREE", PageLinesOf(1)));
      files.push_back("info/THREE/list.htm");
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(box.Files(), files);
  }
}

// A standard input that is not a terminal and gives no byte: the poll waits
// for one, and a stop signal ends that wait at once.
TEST(UnattendedTest, StopSignalEndsTheWaitForStandardInput) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    Mailbox box;
    box.Write("init.bcm", kSettings);
    box.Write("BULLETIN.BCM", CrLf({"ONE"}));
    box.Write("info/ONE/list.bcm", ListOf(1));
    MakeFifo(box, "input");
    const FifoEnd input = FifoEnd::Feeder(box.PathOf("input"));

    TerminalSession session(box, TerminalSession::FreshModes(),
                            {.background = false,
                             .standardInput = box.PathOf("input"),
                             .ignoredSignals = {}});
    ASSERT_TRUE(session.WaitForConsole(ConsoleStart()));
    session.Signal(signalNumber);
    const int status = session.Finish();

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signalNumber);
    EXPECT_EQ(session.console(), ConsoleStart());
    EXPECT_EQ(session.diagnostics(),
              std::string("boardbook2html: stopped by SIG") +
                  sigabbrev_np(signalNumber) + "; no page was changed\n");
    ExpectNoPagePublished(box);
  }
}

// What a run on `box`, laid by LayMailboxWithSlowBoard with `slow`, did
// when `signalNumber` reached it in the middle of SLOW's step: its wait
// status, console and standard error.
struct SignalledRun {
  int status = 0;
  std::string console;
  std::string diagnostics;
};

SignalledRun SignalDuringSlowStep(const Mailbox& box, HeldBoardStep& slow,
                                  const SessionOptions& options,
                                  int signalNumber) {
  TerminalSession session(box, TerminalSession::FreshModes(), options);
  EXPECT_TRUE(slow.Hold(session.converterPid())) << "SLOW was never reached";
  session.Signal(signalNumber);
  slow.Release();
  SignalledRun run;
  run.status = session.Finish();
  run.console = session.console();
  run.diagnostics = session.diagnostics();
  return run;
}

// A standard input that never makes a read wait (a file, /dev/zero) is read
// without waiting for signals; a stop signal during a board step still
// stops the run before the next line.
TEST(UnattendedTest, StopSignalWithAnInputThatNeverWaits) {
  Mailbox outside;
  outside.Write("keys", "abcdefgh");
  for (const std::string& input :
       {std::string("/dev/zero"), outside.PathOf("keys")}) {
    SCOPED_TRACE(input);
    Mailbox box;
    const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});

    const SignalledRun run = SignalDuringSlowStep(
        box, *slow,
        {.background = false, .standardInput = input, .ignoredSignals = {}},
        SIGTERM);

    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM);
    EXPECT_EQ(run.diagnostics,
              "boardbook2html: stopped by SIGTERM; no page was changed\n");
    ExpectNoPagePublished(box);
  }
}

// A stop signal during the last board's step, after the last poll, stops
// the run all the same, before it publishes a page: it is told, and the
// run ends with its status and changes no page.
TEST(UnattendedTest, StopSignalAfterTheLastPollIsToldAllTheSame) {
  Mailbox box;
  const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW"});

  const SignalledRun run = SignalDuringSlowStep(
      box, *slow,
      {.background = false, .standardInput = "/dev/zero", .ignoredSignals = {}},
      SIGTERM);

  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM);
  EXPECT_EQ(run.console.find("ok\r\n"), std::string::npos) << run.console;
  EXPECT_EQ(run.diagnostics,
            "boardbook2html: stopped by SIGTERM; no page was changed\n");
  ExpectNoPagePublished(box);
}

// A stop signal that was ignored when the converter started (nohup ignores
// SIGHUP, a shell without job control SIGINT for a job started with "&")
// stays ignored: the run goes on to its end.
TEST(UnattendedTest, StopSignalIgnoredAtTheStartStaysIgnored) {
  for (const int signalNumber : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    Mailbox box;
    const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});

    const SignalledRun run = SignalDuringSlowStep(
        box, *slow,
        {.background = false,
         .standardInput = {},
         .ignoredSignals = {signalNumber}},
        signalNumber);

    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.diagnostics, "");
    ExpectSlowPage(box);
    EXPECT_EQ(
        box.Read("info/bulletin.htm"),
        IndexPage(kIndexTitle, ListedEntry("ONE") + ListedEntry("SLOW", kSlowMessages) +
                                   ListedEntry("THREE")));
  }
}

// A second run while the first one works on the same mailbox (a slow run
// that overlaps the next cron start) finds the mailbox locked and ends
// before it touches any page; the first run goes on undisturbed, and once
// it has ended the next run may go ahead.
TEST(UnattendedTest, SecondRunAtTheSameTimeChangesNothing) {
  Mailbox box;
  const auto slow = LayMailboxWithSlowBoard(box, {"ONE", "SLOW", "THREE"});
  box.Write("info/THREE/list.htm", "the page of an earlier run");

  TerminalSession first(box, TerminalSession::FreshModes());
  ASSERT_TRUE(slow->Hold(first.converterPid()));
  const auto before = Snapshot(box);
  const RunResult second = box.Run();
  EXPECT_EQ(Snapshot(box), before);
  slow->Release();
  const int status = first.Finish();
  ExpectSlowPage(box);

  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.console, ConsoleStart());
  EXPECT_TRUE(second.diagnostics.starts_with(
      "boardbook2html: another run is converting this mailbox: "))
      << second.diagnostics;
  // The lock is the mailbox directory's.
  EXPECT_NE(second.diagnostics.find(box.root() + " is locked"),
            std::string::npos)
      << second.diagnostics;
  EXPECT_TRUE(second.diagnostics.ends_with(
      " (error 70: file locked by another program)\n"))
      << second.diagnostics;

  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string indexPage =
      IndexPage(kIndexTitle, ListedEntry("ONE") + ListedEntry("SLOW", kSlowMessages) +
                                 ListedEntry("THREE"));
  EXPECT_EQ(box.Read("info/bulletin.htm"), indexPage);
  EXPECT_EQ(box.Read("info/ONE/list.htm"), kOnePage);
  const std::string threePage =
      BoardPage("BOX - List Board THREE", PageLinesOf(1));
  EXPECT_EQ(box.Read("info/THREE/list.htm"), threePage);

  // The lock went with the first run. The next one writes the same pages
  // (SLOW's page is a plain file now).
  std::filesystem::remove(box.PathOf("info/SLOW/list.htm"));
  const RunResult next = box.Run();
  EXPECT_EQ(next.exitStatus, 0);
  EXPECT_EQ(next.diagnostics, "");
  EXPECT_EQ(box.Read("info/bulletin.htm"), indexPage);
  EXPECT_EQ(box.Read("info/THREE/list.htm"), threePage);
}

// A console or standard error that nobody reads (a pipe whose reader has
// stopped) holds the run in a write; one SIGTERM ends that write and the
// run within a second, without changing a page.
TEST(UnattendedTest, OneStopSignalEndsARunWhoseOutputNobodyReads) {
  for (const int stuck : {1, 2}) {
    SCOPED_TRACE(stuck == 1 ? "standard output" : "standard error");
    Mailbox box;
    // Far more progress lines and reports than a pipe holds.
    std::vector<std::string> boards;
    for (int i = 1; i <= 2000; ++i) boards.push_back("B" + std::to_string(i));
    LayMailboxWithMissingBoards(box, boards);
    Mailbox scratch;
    const std::string other = scratch.PathOf(stuck == 1 ? "stderr" : "stdout");
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int in = open("/dev/zero", O_RDONLY);
      const int file = open(other.c_str(), O_WRONLY | O_CREAT, 0644);
      if (in < 0 || file < 0 || chdir(box.root().c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(stuck == 1 ? pipeEnds[1] : file, 1);
      dup2(stuck == 2 ? pipeEnds[1] : file, 2);
      alarm(30);
      execl(ConverterBinary().c_str(), ConverterBinary().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeEnds[1]);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!ProcessSleeps(child) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ProcessSleeps(child)) << "the run never waited";
    kill(child, SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - signalled <
               std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool ended = reaped == child;
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(pipeEnds[0]);

    ASSERT_TRUE(ended) << "still running a second after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    ExpectNoPagePublished(box);
    if (stuck == 1) {
      std::ifstream in(other, std::ios::binary);
      const std::string diagnostics(std::istreambuf_iterator<char>(in), {});
      EXPECT_TRUE(diagnostics.ends_with(
          "boardbook2html: stopped by SIGTERM; no page was changed\n"))
          << diagnostics.substr(diagnostics.size() - std::min<std::size_t>(
                                                         diagnostics.size(),
                                                         200));
    }
  }
}

}  // namespace
}  // namespace boardbook::testing
