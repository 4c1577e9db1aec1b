#!/usr/bin/env bash
# Measures what a cold build costs, with the compiler cache off, in the two configurations that matter:
# the sanitized one CI builds (test code at -O0; its unit tests are run and timed too) and the plain
# RelWithDebInfo one a user gets from `cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo` (everything, tests
# included, at -O2 -g). A source that only the optimiser finds hard hides in the first and shows in the
# second. For each it prints the CPU seconds (user + system) of the build and the translation units that
# took the most CPU: each compile is timed on its own, so the list holds on a machine shared with others,
# where wall times do not. A measurement, not a test: nothing here is timed by CI.
#
#   scripts/build-cost.sh [build-dir] [--jobs N] [--config sanitized|plain|both]
#
# It builds in build-dir/sanitized and build-dir/plain (build-dir is build/cost by default): folders of its
# own, which each run empties. A folder of that name it did not make is refused, and what it holds stays.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/script-usage.sh"
build_root=$root/build/cost
jobs=$(nproc)
config=both
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build_root=$1; shift; fi
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) needs_value "$@"; jobs=$2; shift ;;
    --config) needs_value "$@"; config=$2; shift ;;
    -h|--help) script_usage; exit 0 ;;
    *) refuse_arguments "unknown argument $1" ;;
  esac
  shift
done
case "$config" in sanitized|plain|both) ;; *) refuse_arguments "unknown configuration $config" ;; esac

export CCACHE_DISABLE=1
TIMEFORMAT='%U %S %R'

cpu_seconds() {  # runs "$@", prints "user+sys wall" of it and everything it started
  local times
  { times=$( { time "$@" >/dev/null 2>&1; } 2>&1 ); } || { echo "failed: $*" >&2; return 1; }
  awk '{ printf "%.0f %.0f\n", $1 + $2, $3 }' <<<"$times"
}

# The compiler launcher that times each compile: it appends "user+sys seconds<TAB>output file" to the
# build's compile-times file. The compiler's own messages pass through untouched.
write_launcher() {
  local launcher=$1 times_file=$2
  cat >"$launcher" <<EOF
#!/usr/bin/env bash
output=unknown
previous=
for argument in "\$@"; do
  [ "\$previous" = "-o" ] && output=\$argument
  previous=\$argument
done
TIMEFORMAT='%U %S'
{ time "\$@" 2>&3; } 3>&2 2>"\$output.cpu" || { status=\$?; rm -f "\$output.cpu"; exit \$status; }
awk -v file="\$output" '{ printf "%.1f\t%s\n", \$1 + \$2, file }' "\$output.cpu" >>"$times_file"
rm -f "\$output.cpu"
EOF
  chmod +x "$launcher"
}

# A cold build starts from an empty folder, so the script empties the folders it builds in: only folders it made
# itself, which carry its mark. A folder of that name without it may hold the user's files and is refused
# before anything is built or deleted.
mark=.made-by-build-cost
mark_text="made by scripts/build-cost.sh, which deletes this folder and all it holds at its next run"
# The mark is a file of the script's own text: a link (to a user's file, say) or a file of that name holding
# anything else is no mark.
made_by_this_script() {
  [ -d "$1" ] && [ ! -L "$1" ] && [ -f "$1/$mark" ] && [ ! -L "$1/$mark" ] &&
    [ "$(head -c 4096 -- "$1/$mark")" = "$mark_text" ]
}
refuse_a_folder_it_did_not_make() {
  local build_dir=$build_root/$1
  if { [ -e "$build_dir" ] || [ -L "$build_dir" ]; } && ! made_by_this_script "$build_dir"; then
    echo "$(basename "$0"): $build_dir is not a folder this script made (it has no $mark), and a cold build would" \
      "delete what it holds: name another build folder, or remove that one yourself" >&2
    exit 1
  fi
}

measure() {  # measure <name> <cmake options...>
  local name=$1; shift
  local build_dir=$build_root/$name
  rm -rf "$build_dir"
  mkdir -p "$build_dir"
  printf '%s\n' "$mark_text" >"$build_dir/$mark"
  write_launcher "$build_dir/timed-compile" "$build_dir/compile-times.tsv"
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$build_dir/timed-compile" \
    -DCMAKE_C_COMPILER_LAUNCHER="$build_dir/timed-compile" "$@" >/dev/null
  local build_cpu build_wall
  read -r build_cpu build_wall < <(cpu_seconds cmake --build "$build_dir" --parallel "$jobs")
  echo "== $name ($*)"
  echo "build: ${build_cpu} CPU-seconds (${build_wall} s on ${jobs} jobs)"
  if [ "$name" = sanitized ]; then
    local test_cpu test_wall
    read -r test_cpu test_wall < <(ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" cpu_seconds ctest --test-dir "$build_dir" --parallel "$jobs")
    echo "unit tests: ${test_cpu} CPU-seconds (${test_wall} s on ${jobs} jobs)"
  fi
  echo "translation units that took the most CPU (seconds):"
  # awk, not head, ends the list: it reads on, so sort never writes into a closed pipe (which pipefail reports).
  sort -t$'\t' -k1,1 -rn "$build_dir/compile-times.tsv" | awk -F'\t' 'NR <= 10 { printf "%7.1f %s\n", $1, $2 }'
}

if [ "$config" != plain ]; then refuse_a_folder_it_did_not_make sanitized; fi
if [ "$config" != sanitized ]; then refuse_a_folder_it_did_not_make plain; fi
if [ "$config" != plain ]; then measure sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARA_SANITIZE=ON; fi
if [ "$config" != sanitized ]; then measure plain -DCMAKE_BUILD_TYPE=RelWithDebInfo; fi
