#include "run/run_driver.h"

#include <csignal>
#include <memory>
#include <new>
#include <optional>

#include "boards/board_page.h"
#include "boards/feeds.h"
#include "index/board_entry.h"
#include "index/index_walk.h"
#include "page/feed_markup.h"
#include "page/page_markup.h"
#include "platform/host_errors.h"
#include "run/failure_report.h"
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

// Tells that the stop signal `signalNumber` stopped the run before its
// commit, and gives the exit status it ends with.
ExitStatus StoppedBySignal(int signalNumber, std::ostream& diagnostics) {
  diagnostics << kProgramName << ": stopped by " << SignalName(signalNumber)
              << "; no page was changed\n";
  return static_cast<ExitStatus>(kExitSignalBase + signalNumber);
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
      diagnostics << kProgramName << ": stopped by Escape; no page was changed\n";
      return kExitStopped;
    case KeyPoll::kInputEnded:
      // Most often a run from cron or systemd whose input was left as it
      // is there: at its end, or /dev/null.
      diagnostics << kProgramName
                  << ": stopped: standard input has ended, and no page was "
                     "changed; an unattended run needs an input that never "
                     "ends, such as </dev/zero, or the packaged "
                     "boardbook2html.timer\n";
      return kExitStopped;
    case KeyPoll::kStopSignal:
      break;
  }
  return StoppedBySignal(keyboard.StopSignal(), diagnostics);
}

// Everything one run shares between its stages.
struct RunState {
  // The host pieces must outlive the run.
  RunState(Env& env, PageStore& pages, Console& console, Keyboard& keyboard,
           AccountHost& accounts)
      : env(env),
        pages(pages),
        console(console),
        keyboard(keyboard),
        accounts(accounts) {}

  Env& env;
  PageStore& pages;
  Console& console;
  Keyboard& keyboard;
  AccountHost& accounts;

  ProgramConfig config;       // read first, then only read
  // The account the run took on, for the reports of refused access; empty
  // while the run has the rights it started with.
  std::string actingAccount;
  PageEncoding pageEncoding;  // how the pages are written
  Settings settings;          // filled once, then only read
  std::optional<Feeds> feeds;  // with FEED
  Text pageTitle;             // the title the next page head shows
  BoardEntry boardEntry;

  // The page stream carries one page at a time: the index page before and
  // after the walk, a board's page during its board step. The index stream
  // carries the index page during the walk.
  TextWriter pageStream;
  TextWriter indexStream;
  // Open from before the index page is begun until the run ends.
  std::unique_ptr<ReadableFile> boardIndexFile;
  // The lock that keeps other runs out, held until the pages are published.
  std::unique_ptr<RunLock> mailboxLock;
  // The new version of the index page, from phase (a) until it is
  // committed, last of the run's pages.
  PageVersion indexPage;
  bool committed = false;
};

// A board whose step failed: its console line shows only the number, so
// that a log without the console still tells which board and why.
void ReportBoardFailure(std::ostream& diagnostics, std::string_view boardPath,
                        const Failure& failure,
                        std::string_view actingAccount) {
  ReportFailure(diagnostics, failure, actingAccount,
                "board " + std::string(boardPath) + ": ");
}

// One run at a time converts a mailbox: it holds the lock of the mailbox's
// directory from before the index page is created until its pages are
// published. A lock on a file in it would not do: a mailbox server that
// replaces the file by renaming a new one over it takes the lock away.
std::unique_ptr<RunLock> LockMailbox(PageStore& pages, const Warn& warn) {
  std::unique_ptr<RunLock> lock;
  try {
    lock = pages.LockMailbox();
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

// What the feeds of the mailbox of `settings` share, after `config`.
FeedSettings FeedSettingsOf(const ProgramConfig& config,
                            const Settings& settings) {
  const FeedConfig& feed = *config.feed;
  return {
      static_cast<std::size_t>(feed.entryCount), feed.baseUrl, feed.timeZone,
      // Without a code page the pages' bytes are windows-1252 to the
      // browsers that show them; the feeds say what they see.
      FeedEncoding(config.codePage ? *config.codePage : LoadCodePage("1252")),
      JoinTexts({settings.boxAddress, " ", settings.boxHeader}, "feed author")};
}

// Reports each page that kept its earlier content at the commit.
void ReportPagesKept(const std::vector<Failure>& failures,
                     std::string_view actingAccount,
                     std::ostream& diagnostics) {
  for (const Failure& failure : failures) {
    ReportFailure(diagnostics, failure, actingAccount);
  }
}

// A dry run's list of what its commit would change, one line a page.
void ListChanges(const PageStore& pages, Console& console) {
  for (const PageChange& change : pages.Changes()) {
    const char* const verb = change.kind == PageChange::Kind::kCreate
                                 ? "would create "
                             : change.kind == PageChange::Kind::kReplace
                                 ? "would replace "
                                 : "would delete ";
    console.WriteLine(verb + ReportText(change.page));
  }
}

// The stages from the settings to "ok". Throws Failure; returns the exit
// status of a complete or a stopped walk.
ExitStatus Convert(RunState& run, const ConfigSource& config,
                   const RunOptions& options, std::ostream& diagnostics,
                   RunFigures& figures) {
  const std::optional<std::string>& user = options.user;
  run.config = ReadProgramConfig(run.env, config);
  // Whose rights the run has, before any file of the mailbox is read; the
  // command line's account comes before the configuration file's.
  AccountRequest request{user, "--user", config.hostPath};
  if (!user && run.config.user) {
    request.name = run.config.user;
    request.namedBy = "USER in " + config.hostPath;
  }
  const TakenAccount taken = TakeRunAccount(run.accounts, request);
  if (taken.account) run.actingAccount = taken.account->name;
  if (run.config.codePage) {
    run.pageEncoding = PageEncoding(*run.config.codePage);
  }
  const Warn warn = [&diagnostics](const std::string& warning) {
    diagnostics << kProgramName << ": warning: " << ReportText(warning) << "\n";
  };
  run.settings = ReadSettings(run.env, warn);
  if (run.config.feed) {
    run.feeds.emplace(FeedSettingsOf(run.config, run.settings));
  }
  run.console.WriteLine("searching...");
  run.boardIndexFile = OpenRunFile(run.env, "BULLETIN.BCM");
  run.mailboxLock = LockMailbox(run.pages, warn);
  LineReader boardIndex(*run.boardIndexFile, warn);

  const Settings& settings = run.settings;
  const Text indexPagePath =
      JoinTexts({settings.infoPath, "\\", kIndexPageName}, "index page path");
  // Whose the pages' directory is decides whose rights write them.
  if (taken.rootsRightsKept) {
    if (const std::optional<Account> owner = TakePagesAccount(
            run.accounts, request, settings.infoPath, indexPagePath)) {
      run.actingAccount = owner->name;
    }
  }

  // Phase (a): the page head on the page stream.
  run.indexPage = run.pages.Begin(indexPagePath);
  run.pageStream.Open(run.indexPage.OpenStream(StreamStart::kBeginning));
  run.pageTitle =
      JoinTexts({settings.boxAddress, " ", settings.boxHeader, " - Bulletins"},
                "page title");
  const Text indexTitle = run.pageTitle;
  const Text indexFeedPath =
      run.feeds ? JoinTexts({settings.infoPath, "\\", kIndexFeedName},
                            "index feed path")
                : Text();
  const Text indexFeedLink =
      run.feeds ? SpelledInInfoPath(run.env, settings.infoPath, indexFeedPath)
                : Text();
  PageHead(run.pageStream, run.pageEncoding, run.pageTitle, 0, indexFeedLink);
  run.pageStream.Close();

  // Phase (b): the homepage block and the entries on the index stream.
  run.indexStream.Open(
      run.indexPage.OpenStream(StreamStart::kAppendPosition));
  WriteHomepageBlock(run.indexStream, run.pageEncoding, run.config.homepageUrl);
  // A board that failed is reported once its progress line is finished, so
  // that on a terminal the report follows that line rather than splitting
  // it; also when the index page then fails.
  std::optional<Failure> boardFailure;
  const BoardStepFunction boardStep = [&](BoardEntry& entry) {
    boardFailure = BoardStep(run.env, run.pages, run.settings.infoPath,
                             run.settings.boxHeader, run.pageStream,
                             run.pageEncoding, run.pageTitle, entry, warn,
                             run.feeds ? &*run.feeds : nullptr);
    ++figures.boardsSeen;
    if (entry.listedLevel > 0) ++figures.boardsListed;
    if (boardFailure) ++figures.boardsFailed[boardFailure->code()];
  };
  const auto reportBoardFailure = [&] {
    if (boardFailure) {
      ReportBoardFailure(diagnostics, run.boardEntry.boardPath, *boardFailure,
                         run.actingAccount);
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
  run.pageStream.Open(run.indexPage.OpenStream(StreamStart::kAppendPosition));
  PageFoot(run.pageStream);
  run.pageStream.Close();
  if (run.feeds) {
    // Right before the index page, which the commit puts in place last.
    const Text indexPageLink =
        SpelledInInfoPath(run.env, settings.infoPath, indexPagePath);
    run.feeds
        ->WriteMailboxFeed(run.pages, run.pageStream, indexFeedPath,
                           indexTitle, {indexPageLink, indexFeedLink})
        .Commit();
  }
  run.indexPage.Commit();
  // The commit is not to be cut short: from here on a stop signal waits.
  // One that came since the last poll stops the run as one at a poll does.
  if (const int signalNumber = run.keyboard.HoldStopSignals()) {
    return StoppedBySignal(signalNumber, diagnostics);
  }
  if (options.dryRun) ListChanges(run.pages, run.console);
  const std::vector<Failure> pagesKept = run.pages.Commit();
  run.committed = true;
  figures.pages = run.pages.counts();
  // "ok" says that every page is in its place.
  ReportPagesKept(pagesKept, run.actingAccount, diagnostics);
  if (!pagesKept.empty()) return kExitFailure;
  run.console.WriteLine("ok");
  run.console.EndLine();
  // A stop signal that came during the commit is told all the same.
  if (const int signalNumber = run.keyboard.HoldStopSignals()) {
    diagnostics << kProgramName << ": " << SignalName(signalNumber)
                << " came while the pages were published; every page is in "
                   "place\n";
    return static_cast<ExitStatus>(kExitSignalBase + signalNumber);
  }
  return kExitSuccess;
}

}  // namespace

ExitStatus RunConverter(Env& env, PageStore& pages, Console& console,
                        Keyboard& keyboard, AccountHost& accounts,
                        const ConfigSource& config, const RunOptions& options,
                        std::ostream& diagnostics, RunFigures& figures) {
  ExitStatus status = kExitSuccess;
  std::optional<RunState> run;
  // Does `stage`; a failure of it is reported and makes the run a failure.
  const auto guarded = [&](const auto& stage) {
    try {
      stage();
    } catch (const Failure& failure) {
      ReportFailure(diagnostics, failure, run ? run->actingAccount : "");
      status = kExitFailure;
    } catch (const std::bad_alloc&) {
      diagnostics << kProgramName << ": out of memory\n";
      status = kExitFailure;
    }
  };

  guarded([&] { run.emplace(env, pages, console, keyboard, accounts); });
  if (!run) return status;
  guarded([&] {
    run->console.WriteLine(std::string("Boardbook to HTML KELPA V") +
                           std::string(kVersionText));
    run->console.EndLine();
    run->console.EndLine();
    status = Convert(*run, config, options, diagnostics, figures);
  });

  // A run that did not reach its commit, however it ended, changes no
  // page: its new versions are discarded. The lock goes last.
  run->indexStream.Abandon();
  run->pageStream.Abandon();
  run->indexPage.Discard();
  if (!run->committed) run->pages.Rollback();
  run->mailboxLock.reset();
  run->boardIndexFile.reset();
  run->console.Flush();
  // A stop signal that came after the last poll of a run that did not get
  // to its commit is told all the same; from here on none is taken.
  if (const int late = run->keyboard.HoldStopSignals();
      late != 0 && !run->committed && status != kExitSignalBase + late) {
    const ExitStatus stopped = StoppedBySignal(late, diagnostics);
    if (status != kExitFailure) status = stopped;
  }
  return status;
}

}  // namespace boardbook
