# Sourced by the project's shell scripts, first thing: a script's usage is the comment block at its top
# (after the #! line), and every script answers -h and --help with it, and refuses an argument it does not
# take with it, before it does anything.

# The comment block at the top of the running script, without its comment marks.
script_usage() {
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# Refuses the command line: the reason and the usage on standard error, exit status 2.
refuse_arguments() {
  echo "$(basename "$0"): $1" >&2
  script_usage >&2
  exit 2
}

# For a script that takes no options, only between MIN and MAX plain words (MAX "-" for any number):
# answers -h/--help with the usage, refuses any other word that starts with "-" or a wrong number of words.
#   plain_arguments MIN MAX "$@"
plain_arguments() {
  local min=$1 max=$2 word
  shift 2
  for word in "$@"; do
    case "$word" in
      -h|--help) script_usage; exit 0 ;;
      -*) refuse_arguments "unknown argument $word" ;;
    esac
  done
  if [ $# -lt "$min" ] || { [ "$max" != "-" ] && [ $# -gt "$max" ]; }; then
    refuse_arguments "$( [ "$max" = 0 ] && echo "takes no arguments" || echo "wrong number of arguments ($#)")"
  fi
}

# For an option that takes a value ("--dsn NAME"), called with the arguments from the option on: refuses the
# command line when the value is missing.
needs_value() {
  [ $# -ge 2 ] || refuse_arguments "$1 takes a value"
}
