// The run: banner, settings, the index page in three phases around the walk
// over the board index, and "ok".
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/account_host.h"
#include "publish/page_store.h"
#include "terminal/console.h"
#include "terminal/keyboard.h"
#include "run/program_config.h"
#include "run/run_figures.h"
#include "text/env.h"

namespace boardbook {

inline constexpr std::string_view kVersionText = "1.15";

enum ExitStatus : int {
  kExitSuccess = 0,  // the board index was walked to its end
  kExitFailure = 1,  // a failure outside a board step ended the run
  kExitUsage = 2,    // the command line was not understood; nothing was run
  kExitStopped = 3,  // Escape or the end of standard input stopped the walk
  // Stopped by a signal: this plus the signal's number.
  kExitSignalBase = 128,
};

// What the command line asks of a run.
struct RunOptions {
  std::optional<std::string> user;  // the account named by --user
  // --dry-run: everything up to the publication, which lists what it would
  // change instead.
  bool dryRun = false;
};

// Runs the converter once in the current directory, reading the mailbox's
// files through `env` and publishing its pages through `pages`, with the
// program's configuration read from `config` after the banner and before
// anything else. Then the run takes on the account that `options.user`,
// the configuration's USER or the current directory's owner names, through
// `accounts` (see run/run_account.h), before it reads any file of the
// mailbox. A dry run (`options.dryRun`, with a store that publishes
// nothing) lists on the console, after the progress lines, each page that
// its commit would create, replace or delete, and commits nothing. What
// the run did is left in `figures`. The host pieces are only used during the call. The
// console shows the banner, one progress line per board and "ok", which
// follows the commit of the run's pages. A failure of the configuration,
// or any other failure outside a board step, ends the run quietly on the
// console and is reported as one line on `diagnostics`. Escape or the end
// of a redirected standard input stop the run between two lines of the
// board index, with a notice on `diagnostics` and kExitStopped, and so does
// a stop signal, with kExitSignalBase plus its number. A run that does not
// reach its commit changes no page.
ExitStatus RunConverter(Env& env, PageStore& pages, Console& console,
                        Keyboard& keyboard, AccountHost& accounts,
                        const ConfigSource& config, const RunOptions& options,
                        std::ostream& diagnostics, RunFigures& figures);

}  // namespace boardbook
