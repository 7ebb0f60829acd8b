// boardbook2html: writes the web pages of a mailbox's bulletin boards.
// It takes no arguments; it works in the current directory.
#include <csignal>
#include <iostream>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/posix_env.h"
#include "run/build_settings.h"
#include "run/run_driver.h"
#include "run/run_state.h"

int main() {
  // A console that went away must not end the run; its output is dropped.
  std::signal(SIGPIPE, SIG_IGN);

  boardbook::PosixEnv env;
  boardbook::Console console;
  boardbook::StandardInputKeyboard keyboard;
  boardbook::RunState run(env, console, keyboard, boardbook::kHomepageUrl);
  return boardbook::RunConverter(run, std::cerr);
}
