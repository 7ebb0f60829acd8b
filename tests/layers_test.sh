#!/usr/bin/env bash
# The layer check passes on the source tree and fails, naming the file, on
# a copy of it with each kind of include that runs the wrong way.
set -uo pipefail
source_dir=$1
check=$source_dir/tools/check_layers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/boardbook-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "layers_test: $*" >&2
  exit 1
}

"$check" "$source_dir" >/dev/null || fail "the source tree does not pass"

# expect_refused NAME FILE LINE REASON: FILE (below src/) gets LINE; the
# check of the copy must fail, naming FILE and REASON.
expect_refused() {
  local name=$1 file=$2 line=$3 reason=$4
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$source_dir/src" "$work/tree/src"
  mkdir -p "$(dirname "$work/tree/src/$file")"
  echo "$line" >>"$work/tree/src/$file"
  local output
  if output=$("$check" "$work/tree" 2>&1); then
    fail "$name: passed"
  fi
  [[ $output == *"src/$file"*"$reason"* ]] ||
    fail "$name: does not name src/$file and \"$reason\": $output"
}

expect_refused "the bottom folder includes the top one" text/text.cc \
  '#include "run/settings.h"' "of the higher layer run"
expect_refused "the walk includes the board step" index/index_walk.cc \
  '#include "boards/board_page.h"' "of the higher layer boards"
expect_refused "an include without a folder" page/page_markup.cc \
  '#include "page_markup.h"' "names no folder"
expect_refused "the page markup includes the walk" page/page_markup.cc \
  '#include "index/index_walk.h"' "of the higher layer index"
expect_refused "a folder that is in no layer" extra/extra.h \
  '#include "text/text.h"' "not in the layer order"
expect_refused "an include of a folder that is in no layer" \
  terminal/console.cc ' #  include "extra/extra.h"' "is in no layer"
echo "layers_test: passed"
