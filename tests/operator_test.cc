// What an operator reads of a run without its console: the metrics of every
// run, complete, stopped or failed, as Prometheus takes them, and a dry run
// that tells which pages a run would change and changes none.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mailbox_fixture.h"

namespace boardbook::testing {
namespace {

const std::string kSettings =
    CrLf({"INFOPATH info", "BOXADDRESS db0tst", "BOXHEADER Box"});

// The samples of a metrics file by name and labels ("pages{change=...}").
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t blank = line.rfind(' ');
    samples[line.substr(0, blank)] = line.substr(blank + 1);
  }
  return samples;
}

// True when promtool takes the file as it stands; the reason when not.
std::string PromtoolVerdict(const std::string& path) {
  const std::string command = "promtool check metrics < '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : output;
}

// A mailbox of four boards: ONE and TWO with lists, GONE with a page and no
// list, NEW with a list and no page yet.
void LayBoards(const Mailbox& box) {
  box.Write("init.bcm", kSettings);
  box.Write("BULLETIN.BCM", CrLf({"ONE", "TWO", "GONE", "NEW"}));
  box.Write("info/ONE/list.bcm", CrLf({"9C1FTE1"}));
  box.Write("info/TWO/list.bcm", CrLf({"9C1FTE1", "9C1FTE2"}));
  box.Write("info/GONE/list.htm", "the page of a board that lost its list");
  box.Write("info/NEW/list.bcm", CrLf({"9C1FTE1"}));
}

TEST(MetricsTest, EveryRunLeavesItsFigures) {
  if (system("command -v promtool >/dev/null") != 0) {
    GTEST_SKIP() << "needs promtool (Debian package prometheus)";
  }
  struct Case {
    const char* what;
    std::string input;        // standard input; empty: it ends at once
    bool endless;
    bool withoutInitBcm;
    bool everyListMissing;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"complete", "", true, false, false,
       {{"boardbook2html_run_exit_status", "0"},
        {"boardbook2html_boards_seen", "4"},
        {"boardbook2html_boards_listed", "3"},
        {"boardbook2html_boards_failed{number=\"53\"}", "1"},
        {"boardbook2html_boards_failed{number=\"76\"}", "0"},
        {"boardbook2html_pages{change=\"created\"}", "4"},
        {"boardbook2html_pages{change=\"replaced\"}", "0"},
        {"boardbook2html_pages{change=\"deleted\"}", "1"},
        {"boardbook2html_pages{change=\"unchanged\"}", "0"}}},
      {"stopped after two boards", "ab\x1b", false, false, false,
       {{"boardbook2html_run_exit_status", "3"},
        {"boardbook2html_boards_seen", "2"},
        {"boardbook2html_boards_listed", "2"},
        {"boardbook2html_pages{change=\"created\"}", "0"},
        {"boardbook2html_pages{change=\"deleted\"}", "0"},
        {"boardbook2html_written_bytes", "0"}}},
      {"failed", "", true, true, false,
       {{"boardbook2html_run_exit_status", "1"},
        {"boardbook2html_boards_seen", "0"}}},
      // Exit status 0 all the same: the figures tell.
      {"every list missing", "", true, false, true,
       {{"boardbook2html_run_exit_status", "0"},
        {"boardbook2html_boards_seen", "4"},
        {"boardbook2html_boards_listed", "0"},
        {"boardbook2html_boards_failed{number=\"53\"}", "4"},
        {"boardbook2html_pages{change=\"deleted\"}", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mailbox box;
    LayBoards(box);
    if (c.withoutInitBcm) unlink(box.PathOf("init.bcm").c_str());
    if (c.everyListMissing) {
      for (const char* board : {"ONE", "TWO", "NEW"}) {
        unlink(box.PathOf("info/" + std::string(board) + "/list.bcm").c_str());
      }
    }
    Mailbox scratch;
    const std::string metrics = scratch.PathOf("boardbook2html.prom");
    scratch.Write("boardbook2html.prom", "the figures of the run before");
    const RunResult result = box.Run(
        c.endless ? StandardInput::Endless() : StandardInput::Bytes(c.input),
        {"--metrics", metrics});

    EXPECT_EQ(std::to_string(result.exitStatus),
              c.expected.at("boardbook2html_run_exit_status"));
    const std::optional<std::string> text = scratch.Read("boardbook2html.prom");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(PromtoolVerdict(metrics), "") << *text;
    const std::map<std::string, std::string> samples = Samples(*text);
    for (const auto& [name, value] : c.expected) {
      EXPECT_EQ(samples.count(name) ? samples.at(name) : "missing", value)
          << name;
    }
    EXPECT_EQ(samples.size(), 3u + 2u + 10u + 4u + 1u);
    // Replaced whole: nothing else is left beside it.
    EXPECT_EQ(scratch.Files(), std::vector<std::string>{"boardbook2html.prom"});
    struct stat status;
    ASSERT_EQ(stat(metrics.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0044, 0044u) << "readable by the collector";
  }
}

// A metrics file that cannot be written is reported, and a run that was
// complete ends as a failure: nobody else would hear of it.
TEST(MetricsTest, AFileThatCannotBeWrittenMakesTheRunAFailure) {
  Mailbox box;
  LayBoards(box);
  const RunResult result =
      box.Run(StandardInput::Endless(), {"--metrics", box.PathOf("none/m.prom")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.diagnostics.find("boardbook2html: the run's metrics: "),
            std::string::npos)
      << result.diagnostics;
  EXPECT_TRUE(result.console.ends_with("ok\r\n\r\n"));
}

// Every entry below the root with its inode, time stamp and bytes.
std::map<std::string, std::string> Snapshot(const Mailbox& box) {
  std::map<std::string, std::string> files;
  for (const std::string& file : box.Files()) {
    struct stat status;
    EXPECT_EQ(lstat(box.PathOf(file).c_str(), &status), 0);
    files[file] = std::to_string(status.st_ino) + " " +
                  std::to_string(status.st_mtim.tv_sec) + "." +
                  std::to_string(status.st_mtim.tv_nsec) + " " +
                  box.Read(file).value_or("");
  }
  return files;
}

// A page below "info/" as the run names it, with INFOPATH info.
std::string DosPageOf(const std::string& file) {
  std::string path = "INFO" + file.substr(4);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The pages that a run changed between two snapshots, in the dry run's
// words.
std::vector<std::string> ChangedPages(
    const std::map<std::string, std::string>& before,
    const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [file, was] : before) {
    if (!file.ends_with(".htm")) continue;
    if (!after.count(file)) {
      changed.push_back("would delete " + DosPageOf(file));
    } else if (after.at(file) != was) {
      changed.push_back("would replace " + DosPageOf(file));
    }
  }
  for (const auto& [file, now] : after) {
    if (file.ends_with(".htm") && !before.count(file)) {
      changed.push_back("would create " + DosPageOf(file));
    }
  }
  std::sort(changed.begin(), changed.end());
  return changed;
}

TEST(DryRunTest, ListsWhatARunWouldChangeAndChangesNothing) {
  Mailbox box;
  LayBoards(box);
  ASSERT_EQ(box.Run().exitStatus, 0);
  // Then TWO gets a message, NEW vanishes, and a board comes that has none
  // yet; ONE stays as it is.
  box.Write("info/TWO/list.bcm", CrLf({"9C1FTE1", "9C1FTE2", "9C1FTE3"}));
  unlink(box.PathOf("info/NEW/list.bcm").c_str());
  box.Write("BULLETIN.BCM", CrLf({"ONE", "TWO", "GONE", "NEW", "LATE"}));
  box.Write("info/LATE/list.bcm", CrLf({"9C1FTE1"}));
  const auto before = Snapshot(box);

  const RunResult dry = box.Run(StandardInput::Endless(), {"--dry-run"});

  EXPECT_EQ(dry.exitStatus, 0) << dry.diagnostics;
  EXPECT_EQ(Snapshot(box), before);
  std::vector<std::string> listed;
  const std::regex line(R"re((would (create|replace|delete) [^ ]+) \(.*\)\r)re");
  std::istringstream console(dry.console);
  for (std::string text; std::getline(console, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) listed.push_back(match[1]);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_TRUE(dry.console.ends_with("ok\r\n\r\n")) << dry.console;

  const RunResult real = box.Run();
  EXPECT_EQ(real.exitStatus, 0);
  const std::vector<std::string> changed = ChangedPages(before, Snapshot(box));
  EXPECT_EQ(listed, changed);
  EXPECT_EQ(changed.size(), 4u);  // TWO's, NEW's, LATE's and the index page
}

}  // namespace
}  // namespace boardbook::testing
