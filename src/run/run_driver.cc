#include "run/run_driver.h"

#include <csignal>
#include <memory>
#include <new>
#include <optional>

#include "boards/board_page.h"
#include "index/board_entry.h"
#include "index/index_walk.h"
#include "page/page_markup.h"
#include "run/run_account.h"
#include "run/run_file.h"
#include "run/settings.h"
#include "text/failure.h"
#include "text/line_reader.h"
#include "text/report_text.h"
#include "text/text_writer.h"
#include "text/warning.h"

namespace boardbook {
namespace {

constexpr std::string_view kProgramName = "boardbook2html";

// The name of a stop signal, for the notice.
const char* SignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

// Polls the keyboard before an index line. When the run is to stop there,
// writes the notice and gives the exit status.
std::optional<ExitStatus> StopAtPoll(Keyboard& keyboard,
                                     std::ostream& diagnostics) {
  const KeyPoll key = keyboard.Poll();
  switch (key) {
    case KeyPoll::kNothing:
    case KeyPoll::kOtherKey:
      return std::nullopt;
    case KeyPoll::kEscape:
      diagnostics << kProgramName << ": stopped by Escape\n";
      return kExitStopped;
    case KeyPoll::kInputEnded:
      // Most often a run from cron or systemd whose input was left as it
      // is there: at its end, or /dev/null.
      diagnostics << kProgramName
                  << ": stopped: standard input has ended; an unattended run "
                     "needs an input that never ends, such as </dev/zero, or "
                     "the packaged boardbook2html.timer\n";
      return kExitStopped;
    case KeyPoll::kStopSignal:
      break;
  }
  const int signalNumber = keyboard.StopSignal();
  diagnostics << kProgramName << ": stopped by " << SignalName(signalNumber)
              << "\n";
  return static_cast<ExitStatus>(kExitSignalBase + signalNumber);
}

// Everything one run shares between its stages.
struct RunState {
  // The host pieces must outlive the run.
  RunState(Env& env, Console& console, Keyboard& keyboard,
           AccountHost& accounts)
      : env(env),
        console(console),
        keyboard(keyboard),
        accounts(accounts),
        pageStream(env),
        indexStream(env) {}

  Env& env;
  Console& console;
  Keyboard& keyboard;
  AccountHost& accounts;

  ProgramConfig config;       // read first, then only read
  PageEncoding pageEncoding;  // how the pages are written
  Settings settings;          // filled once, then only read
  Text pageTitle;             // the title the next page head shows
  BoardEntry boardEntry;

  // The page stream carries one page at a time: the index page before and
  // after the walk, a board's page during its board step. The index stream
  // carries the index page during the walk.
  TextWriter pageStream;
  TextWriter indexStream;
  // Open from before the index page is created until its pages are closed.
  std::unique_ptr<ReadableFile> boardIndexFile;
  // The lock that keeps other runs out, held until every page is published.
  std::unique_ptr<RunLock> mailboxLock;
  // The index page, once its new version is begun, and whether the page
  // stream carries it now.
  std::optional<Text> indexPagePath;
  bool pageStreamOnIndexPage = false;
};

// One line: the program, what failed (`subject`, when it is not empty),
// the failure's text, number and meaning.
void Report(std::ostream& diagnostics, const Failure& failure,
            std::string_view subject = "") {
  diagnostics << kProgramName << ": "
              << ReportText(std::string(subject) + failure.what()) << " (error "
              << failure.code() << ": " << DescribeFailure(failure.number())
              << ")\n";
}

// A board whose step failed: its console line shows only the number, so
// that a log without the console still tells which board and why.
void ReportBoardFailure(std::ostream& diagnostics, std::string_view boardPath,
                        const Failure& failure) {
  Report(diagnostics, failure, "board " + std::string(boardPath) + ": ");
}

// One run at a time converts a mailbox: it holds the lock of the mailbox's
// directory from before the index page is created until its pages are
// published. A lock on a file in it would not do: a mailbox server that
// replaces the file by renaming a new one over it takes the lock away.
std::unique_ptr<RunLock> LockMailbox(Env& env, const Warn& warn) {
  std::unique_ptr<RunLock> lock;
  try {
    lock = env.LockWorkingDirectory();
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::kSharingViolation) throw;
    throw Failure(failure.number(),
                  std::string("another run is converting this mailbox: ") +
                      failure.what());
  }
  if (!lock) {
    warn("the mailbox's directory cannot be locked on this file system: runs "
         "at the same time are not kept apart");
  }
  return lock;
}

// Puts the pages published so far in their places. Reports each page that
// keeps its earlier content and returns false when there is one.
bool PutPagesInPlace(Env& env, std::ostream& diagnostics) {
  bool allInPlace = true;
  for (const Failure& failure : env.Commit()) {
    Report(diagnostics, failure);
    allInPlace = false;
  }
  return allInPlace;
}

// The stages from the settings to "ok". Throws Failure; returns the exit
// status of a complete or a stopped walk.
ExitStatus Convert(RunState& run, const ConfigSource& config,
                   const std::optional<std::string>& user,
                   std::ostream& diagnostics) {
  run.config = ReadProgramConfig(run.env, config);
  // Whose rights the run has, before any file of the mailbox is read; the
  // command line's account comes before the configuration file's.
  AccountRequest request{user, "--user", config.hostPath};
  if (!user && run.config.user) {
    request.name = run.config.user;
    request.namedBy = "USER in " + config.hostPath;
  }
  const bool rootsRightsKept = TakeRunAccount(run.accounts, request);
  if (run.config.codePage) {
    run.pageEncoding = PageEncoding(*run.config.codePage);
  }
  const Warn warn = [&diagnostics](const std::string& warning) {
    diagnostics << kProgramName << ": warning: " << ReportText(warning) << "\n";
  };
  run.settings = ReadSettings(run.env, warn);
  run.console.WriteLine("searching...");
  run.boardIndexFile = OpenRunFile(run.env, "BULLETIN.BCM");
  run.mailboxLock = LockMailbox(run.env, warn);
  LineReader boardIndex(*run.boardIndexFile, warn);

  const Settings& settings = run.settings;
  const Text indexPagePath =
      JoinTexts({settings.infoPath, "\\", kIndexPageName}, "index page path");
  // Whose the pages' directory is decides whose rights write them.
  if (rootsRightsKept) {
    TakePagesAccount(run.accounts, request, settings.infoPath, indexPagePath);
  }

  // Phase (a): the page head on the page stream. The page is published when
  // the run ends, however it ends.
  run.pageStreamOnIndexPage = true;
  run.pageStream.Open(indexPagePath, WriteMode::kCreate);
  run.indexPagePath = indexPagePath;
  run.pageTitle =
      JoinTexts({settings.boxAddress, " ", settings.boxHeader, " - Bulletins"},
                "page title");
  PageHead(run.pageStream, run.pageEncoding, run.pageTitle);
  run.pageStream.Close();
  run.pageStreamOnIndexPage = false;

  // Phase (b): the homepage block and the entries on the index stream.
  run.indexStream.Open(indexPagePath, WriteMode::kAppend);
  WriteHomepageBlock(run.indexStream, run.pageEncoding, run.config.homepageUrl);
  // A board that failed is reported once its progress line is finished, so
  // that on a terminal the report follows that line rather than splitting
  // it; also when the index page then fails.
  std::optional<Failure> boardFailure;
  const BoardStepFunction boardStep = [&](BoardEntry& entry) {
    boardFailure = BoardStep(run.env, run.settings.infoPath,
                             run.settings.boxHeader, run.pageStream,
                             run.pageEncoding, run.pageTitle, entry, warn);
  };
  const auto reportBoardFailure = [&] {
    if (boardFailure) {
      ReportBoardFailure(diagnostics, run.boardEntry.boardPath, *boardFailure);
      boardFailure.reset();
    }
  };
  Text line;
  while (!boardIndex.AtEnd()) {
    if (const std::optional<ExitStatus> stop =
            StopAtPoll(run.keyboard, diagnostics)) {
      return *stop;
    }
    boardIndex.ReadLine(line);
    try {
      HandleIndexLine(line, run.boardEntry, boardStep, run.console,
                      run.indexStream, run.pageEncoding);
    } catch (...) {
      reportBoardFailure();
      throw;
    }
    reportBoardFailure();
  }

  // Phase (c): the page foot on the page stream.
  run.indexStream.Close();
  run.pageStreamOnIndexPage = true;
  run.pageStream.Open(indexPagePath, WriteMode::kAppend);
  PageFoot(run.pageStream);
  run.pageStream.Close();
  run.pageStreamOnIndexPage = false;
  run.indexPagePath.reset();
  run.env.Publish(indexPagePath);
  // "ok" says that every page is in its place.
  if (!PutPagesInPlace(run.env, diagnostics)) return kExitFailure;
  run.console.WriteLine("ok");
  run.console.EndLine();
  return kExitSuccess;
}

}  // namespace

ExitStatus RunConverter(Env& env, Console& console, Keyboard& keyboard,
                        AccountHost& accounts, const ConfigSource& config,
                        const std::optional<std::string>& user,
                        std::ostream& diagnostics) {
  ExitStatus status = kExitSuccess;
  // Does `stage`; a failure of it is reported and makes the run a failure.
  const auto guarded = [&](const auto& stage) {
    try {
      stage();
    } catch (const Failure& failure) {
      Report(diagnostics, failure);
      status = kExitFailure;
    } catch (const std::bad_alloc&) {
      diagnostics << kProgramName << ": out of memory\n";
      status = kExitFailure;
    }
  };

  std::optional<RunState> run;
  guarded([&] { run.emplace(env, console, keyboard, accounts); });
  if (!run) return status;
  guarded([&] {
    run->console.WriteLine(std::string("Boardbook to HTML KELPA V") +
                           std::string(kVersionText));
    run->console.EndLine();
    run->console.EndLine();
    status = Convert(*run, config, user, diagnostics);
  });

  // Every way out closes what is still open, with its buffered output, and
  // publishes the index page as far as it was written, unless writing it
  // failed: then the earlier index page stays. A board page left open is
  // not published: the board's earlier page stays. Then the pages take
  // their places; a page that cannot is reported, keeps its earlier
  // content and makes the run a failure, though its board's progress line
  // is shown already. The lock goes last.
  for (TextWriter* stream : {&run->indexStream, &run->pageStream}) {
    guarded([stream] { stream->Close(); });
  }
  if (run->indexPagePath) {
    if (run->indexStream.failed() ||
        (run->pageStreamOnIndexPage && run->pageStream.failed())) {
      run->env.Discard(*run->indexPagePath);
    } else {
      guarded([&] { run->env.Publish(*run->indexPagePath); });
    }
  }
  guarded([&] {
    if (!PutPagesInPlace(run->env, diagnostics)) status = kExitFailure;
  });
  run->mailboxLock.reset();
  run->boardIndexFile.reset();
  run->console.Flush();
  // A stop signal that came after the last poll, when the pages were
  // finished, is told all the same; from here on none is taken.
  if (const int late = run->keyboard.HoldStopSignals();
      late != 0 && status != kExitSignalBase + late) {
    diagnostics << kProgramName << ": stopped by " << SignalName(late) << "\n";
    if (status != kExitFailure) {
      status = static_cast<ExitStatus>(kExitSignalBase + late);
    }
  }
  return status;
}

}  // namespace boardbook
