// Everything one run of the converter shares between its parts.
#pragma once

#include <string_view>

#include "index/board_entry.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/keyboard.h"
#include "run/settings.h"
#include "text/text.h"
#include "text/text_writer.h"

namespace boardbook {

struct RunState {
  // The host pieces must outlive the run.
  RunState(Env& env, Console& console, Keyboard& keyboard,
           std::string_view homepageUrl)
      : env(env),
        console(console),
        keyboard(keyboard),
        homepageUrl(homepageUrl),
        pageStream(env),
        indexStream(env) {}

  Env& env;
  Console& console;
  Keyboard& keyboard;
  const std::string_view homepageUrl;

  Settings settings;  // filled once, then only read
  Text pageTitle;     // the title the next page head shows
  BoardEntry boardEntry;

  // The page stream carries one page at a time: the index page before and
  // after the walk, a board's page during its board step. The index stream
  // carries the index page during the walk.
  TextWriter pageStream;
  TextWriter indexStream;
};

}  // namespace boardbook
