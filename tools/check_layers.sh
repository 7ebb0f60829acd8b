#!/usr/bin/env bash
# Checks that the folders under src/ include one another one way only: a
# file may include headers of its own folder and of the folders below it,
# never of one above it. The order, from the bottom:
#
#   text      texts, failures, the file interfaces, line reader and writer
#   calendar  dates and times: the calendar, time zones, RFC 3339 texts
#   terminal  the run's dealings with its terminal: console, keyboard,
#             signals, standard streams
#   platform  the host: POSIX files, DOS paths, accounts
#   publish   pages published whole: page versions, the run's batch, the
#             page store and its commit
#   page      what a page says: its frame, entries and lines, the escaping
#   index     the board entry, the walk and its progress line
#   boards    the board step, message codes
#   run       settings, the run driver, main
#
# A quoted include must name a folder of this list ("text/text.h"); anything
# else, or a folder that is not listed, fails too. Prints every offending
# include and exits with 1 when there is one.
#
# Usage: tools/check_layers.sh [TREE]  (TREE holds src/; default: this one)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layers=(text calendar terminal platform publish page index boards run)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [[ ${layers[$i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

status=0
while IFS= read -r -d '' file; do
  folder=${file#src/}
  folder=${folder%%/*}
  own=$(rank_of "$folder")
  if ((own < 0)); then
    echo "$file: the folder $folder is not in the layer order" >&2
    status=1
    continue
  fi
  while IFS=: read -r line included; do
    target=${included%%/*}
    if [[ $target == "$included" ]]; then
      echo "$file:$line: \"$included\" names no folder" >&2
      status=1
      continue
    fi
    rank=$(rank_of "$target")
    if ((rank < 0)); then
      echo "$file:$line: \"$included\" is in no layer" >&2
      status=1
    elif ((rank > own)); then
      echo "$file:$line: $folder includes \"$included\" of the higher layer $target" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find src -type f \( -name '*.h' -o -name '*.cc' -o -name '*.h.in' \) -print0 | sort -z)

if ((status == 0)); then
  echo "layers: every include under src/ runs downwards (${layers[*]})"
fi
exit "$status"
