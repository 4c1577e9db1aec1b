#!/usr/bin/env bash
# Reads the output of scripts/build.sh on standard input and shows its progress from the first step: at a
# terminal one line rewritten at each step; written to a file or a pipe, a line at the first step, then at
# each twentieth of the way or after 10 seconds without one, each with the time since the build started.
# The warnings and errors are shown as they come, and the whole output is appended to the log file.
#
#   scripts/build.sh ... 2>&1 | scripts/summarise-build.sh LOG_FILE
set -uo pipefail
source "$(dirname "$0")/script-usage.sh"
plain_arguments 1 1 "$@"
log=$1
if ! { : >>"$log"; } 2>/dev/null; then
  echo "summarise-build.sh: cannot write the log $log (does its folder exist?)" >&2
  exit 1
fi
steps="" warnings=0 on_terminal=0 shown_share=-1 shown_at=0 up_to_date=0 lines=0 started=$SECONDS
[ -t 1 ] && on_terminal=1
while IFS= read -r line; do
  lines=$((lines + 1))
  printf '%s\n' "$line" >>"$log"
  if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
    step=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} what=${BASH_REMATCH[3]}
    # "[0/N]" announces work (CMake running again) before any step is done: no progress to show yet.
    [ "$step" -gt 0 ] || continue
    steps="$step of $total"
    elapsed=$((SECONDS - started))
    if [ "$on_terminal" -eq 1 ]; then
      printf '\r\033[K  step %s (%d s)' "$steps" "$elapsed"
    else
      share=$((step * 20 / total))
      if [ "$share" -gt "$shown_share" ] || [ $((SECONDS - shown_at)) -ge 10 ]; then
        shown_share=$share shown_at=$SECONDS
        # The object or program of the step, without the build folder's own parts.
        what=${what##* }
        echo "  step $steps (${elapsed} s): ${what##*.dir/}"
      fi
    fi
    continue
  fi
  if [ "$line" = "ninja: no work to do." ]; then
    up_to_date=1
    continue
  fi
  [ "$on_terminal" -eq 0 ] || printf '\r\033[K'
  [[ $line == *"warning:"* ]] && warnings=$((warnings + 1))
  printf '  %s\n' "$line"
done
[ "$on_terminal" -eq 0 ] || printf '\r\033[K'
if [ "$lines" -eq 0 ]; then
  echo "summarise-build.sh: no build output came on standard input" >&2
  exit 1
fi
if [ "$up_to_date" -eq 1 ]; then
  echo "  build done: the driver was already up to date"
else
  echo "  build done in $((SECONDS - started)) s: ${steps:+step $steps, }$warnings warnings (the whole output: $log)"
fi
