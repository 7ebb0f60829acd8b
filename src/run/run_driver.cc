#include "run/run_driver.h"

#include <memory>
#include <optional>

#include "index/index_walk.h"
#include "index/page_frame.h"
#include "text/failure.h"
#include "text/line_reader.h"

namespace boardbook {
namespace {

constexpr std::string_view kProgramName = "boardbook2html";

enum class WalkEnd { kComplete, kStopped };

void WriteHomepageBlock(TextWriter& index, std::string_view homepageUrl) {
  index.WriteLine("<BR>");
  index.Write("<A HREF=\"");
  index.Write(homepageUrl);
  index.Write("\">Server Homepage ");
  index.Write(homepageUrl);
  index.WriteLine("</A>");
  index.WriteLine("<BR>");
}

void Report(std::ostream& diagnostics, const Failure& failure) {
  diagnostics << kProgramName << ": " << failure.what() << " (error "
              << failure.code() << ": " << DescribeFailure(failure.number())
              << ")\n";
}

// The stages from the settings to "ok". Throws Failure; returns how the walk
// ended.
WalkEnd Convert(RunState& run, std::unique_ptr<ReadableFile>& boardIndexFile,
                std::ostream& diagnostics) {
  run.settings = ReadSettings(run.env);
  run.console.WriteLine("searching...");
  boardIndexFile = run.env.OpenForReading("BULLETIN.BCM");
  LineReader boardIndex(*boardIndexFile, "BULLETIN.BCM");

  const Settings& settings = run.settings;
  const Text indexPagePath =
      JoinTexts({settings.infoPath, "\\bulletin.htm"}, "index page path");

  // Phase (a): the page head on the page stream.
  run.pageStream.Open(indexPagePath, WriteMode::kCreate);
  run.pageTitle = JoinTexts(
      {settings.boxAddress, " ", settings.boxHeader, " - Bulletins"},
      "page title");
  PageHead(run.pageStream, run.pageTitle);
  run.pageStream.Close();

  // Phase (b): the homepage block and the entries on the index stream.
  run.indexStream.Open(indexPagePath, WriteMode::kAppend);
  WriteHomepageBlock(run.indexStream, run.homepageUrl);
  Text line;
  while (!boardIndex.AtEnd()) {
    const KeyPoll key = run.keyboard.Poll();
    if (key == KeyPoll::kEscape || key == KeyPoll::kInputEnded) {
      diagnostics << kProgramName << ": "
                  << (key == KeyPoll::kEscape
                          ? "stopped by Escape"
                          : "stopped: standard input has ended")
                  << "\n";
      return WalkEnd::kStopped;
    }
    boardIndex.ReadLine(line);
    HandleIndexLine(run, line);
  }

  // Phase (c): the page foot on the page stream.
  run.indexStream.Close();
  run.pageStream.Open(indexPagePath, WriteMode::kAppend);
  PageFoot(run.pageStream);
  boardIndexFile.reset();
  run.pageStream.Close();
  run.console.WriteLine("ok");
  run.console.EndLine();
  return WalkEnd::kComplete;
}

}  // namespace

ExitStatus RunConverter(RunState& run, std::ostream& diagnostics) {
  run.console.WriteLine(std::string("Boardbook to HTML KELPA V") +
                        std::string(kVersionText));
  run.console.EndLine();
  run.console.EndLine();

  ExitStatus status = kExitSuccess;
  std::unique_ptr<ReadableFile> boardIndexFile;
  try {
    if (Convert(run, boardIndexFile, diagnostics) == WalkEnd::kStopped) {
      status = kExitStopped;
    }
  } catch (const Failure& failure) {
    Report(diagnostics, failure);
    status = kExitFailure;
  }

  // Every way out closes what is still open, with its buffered output.
  boardIndexFile.reset();
  for (TextWriter* stream : {&run.indexStream, &run.pageStream}) {
    try {
      stream->Close();
    } catch (const Failure& failure) {
      Report(diagnostics, failure);
      status = kExitFailure;
    }
  }
  run.console.Flush();
  return status;
}

}  // namespace boardbook
