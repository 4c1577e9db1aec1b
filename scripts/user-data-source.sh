# Sourced by the scripts that register the driver, write its data sources or remove them: the user's odbc.ini
# is the user's alone, and a data source or a registration of another driver (or of another installation of
# this one) is theirs too.

# How a name is shown in a message: in quotes, or as the shell would write it when it holds a control character.
shown_name() {
  case "$1" in
    *[[:cntrl:]]*) printf '%q' "$1" ;;
    *) printf '"%s"' "$1" ;;
  esac
}

# Why unixODBC would not keep NAME as the name of a section it writes (nothing, and exit status 1, when it keeps
# it): it drops blanks at the ends of a section's name, ends the name at its first "]" and the section's line at a
# line break. A name it changes would pass the checks made on the name as given, and the section written would be
# another one: the user's of that name, say, or another installation's registration of a driver.
section_name_fault() {
  case "$1" in
    "") echo "it is empty" ;;
    *[$'\n\r']*) echo "it holds a line break, which ends the section's name line in the file" ;;
    [[:space:]]*|*[[:space:]]) echo "it has blanks at its ends, which unixODBC drops from a section's name" ;;
    *]*) echo "it holds a closing bracket: unixODBC ends a section's name at its first ']'" ;;
    *) return 1 ;;
  esac
}

# The length of TEXT in bytes, as unixODBC counts a name.
byte_length() {
  local LC_ALL=C
  echo "${#1}"
}

# The longest driver name whose registration unixODBC reads back whole. It reads a line of odbcinst.ini to 999
# bytes and takes what is left of a longer one for a line of its own, so the registration's longest line that holds
# the name, "Description = NAME" (14 bytes and the name), must fit: cut, the section's description would be the
# name's first part and its last one a key of the section's (a name cut on its "[NAME]" line is worse: trimmed of
# its blanks, it may become another installation's registration).
longest_driver_name=985

# Why unixODBC would not register the driver under the name NAME as it is (nothing, and exit status 1, when it
# keeps it): what it changes in a section's name, or the name is longer than the lines it reads back whole.
driver_name_fault() {
  local bytes
  bytes=$(byte_length "$1")
  if [ "$bytes" -gt "$longest_driver_name" ]; then
    echo "it is $bytes bytes long, and unixODBC cuts the lines of a driver's registration that hold a name longer" \
      "than $longest_driver_name bytes"
    return 0
  fi
  section_name_fault "$1"
}

# Why unixODBC would not store or read the data-source name NAME as it is given (nothing, and exit status 1, when
# it keeps it): what it changes in a section's name, and what its installer takes in no data-source name ("[" or
# "="). A name longer than 32 bytes is stored, but no connect reaches it: SQLConnect answers S1090, DSN= in a
# connection string IM012.
data_source_name_fault() {
  local bytes
  bytes=$(byte_length "$1")
  if [ "$bytes" -gt 32 ]; then
    echo "it is $bytes bytes long, and unixODBC connects to no data source whose name is longer than 32"
    return 0
  fi
  ! section_name_fault "$1" || return 0
  case "$1" in
    *[[]*) echo "it holds a bracket, which unixODBC's installer refuses in a data-source name" ;;
    *=*) echo "it holds '=', which unixODBC's installer refuses in a data-source name" ;;
    *) return 1 ;;
  esac
}

# Refuses the command line (exit status 2) when unixODBC would not keep NAME as it is: WHAT says what the name is
# of, FAULT_OF is the function above that says why, and ALLOWED what a name may hold.
#   refuse_unkept_name WHAT FAULT_OF NAME ALLOWED
refuse_unkept_name() {
  local fault
  fault=$("$2" "$3") || return 0
  refuse_arguments "the $1 $(shown_name "$3") cannot be used: $fault; nothing was changed. Give a name $4"
}

# Refuses the command line when unixODBC would not keep the data-source name NAME as it is.
#   refuse_unkept_data_source_name NAME
refuse_unkept_data_source_name() {
  refuse_unkept_name "data-source name" data_source_name_fault "$1" \
    "of at most 32 bytes without blanks at its ends, brackets, '=' or line breaks"
}

# Refuses the command line when unixODBC would not register the driver under the name NAME as it is: the
# registration it changed a name into may be another installation's, which would be written over.
#   refuse_unkept_driver_name NAME
refuse_unkept_driver_name() {
  refuse_unkept_name "driver name" driver_name_fault "$1" \
    "of at most $longest_driver_name bytes without blanks at its ends, ']' or line breaks"
}

# The file of the user's data sources (SCOPE -h, the default) or of the system ones (-l), as unixODBC names it.
#   data_source_file [SCOPE]
data_source_file() {
  local heading="USER DATA SOURCES"
  [ "${1:--h}" = -h ] || heading="SYSTEM DATA SOURCES"
  odbcinst -j | sed -n "s/^$heading\\.*: *//p"
}

user_data_source_file() {
  data_source_file -h
}

# The file mode of FILE as four octal digits.
file_mode() {
  stat -c '%04a' -- "$1"
}

# Ends the script, before it changes anything, when the user's data sources cannot be written: odbcinst would
# fail half way, after the script had started what it sets up.
refuse_unwritable_user_data_sources() {
  local user_file
  user_file=$(user_data_source_file)
  [ -n "$user_file" ] || return 0
  if [ -e "$user_file" ] && [ ! -w "$user_file" ]; then
    echo "$(basename "$0"): your data sources file $user_file cannot be written by you (its mode is" \
      "$(file_mode "$user_file")): it is left as it is and nothing was changed. Make it writable (chmod u+w" \
      "'$user_file') or name another file with ODBCINI, then run this again." >&2
    exit 1
  fi
  if [ ! -e "$user_file" ] && [ ! -L "$user_file" ] && [ ! -w "$(dirname -- "$user_file")" ]; then
    echo "$(basename "$0"): your data sources file $user_file does not exist and cannot be made in" \
      "$(dirname -- "$user_file"), which you cannot write: nothing was changed. Name another file with ODBCINI," \
      "then run this again." >&2
    exit 1
  fi
}

# Writes the section of the template file (one, its [name] line first) into the user's data sources ($ODBCINI,
# else ~/.odbc.ini) with odbcinst, which keeps the file's mode: a new file is made readable by the user alone
# first, and one of the user's own that others may read is made so, which is said. odbcinst writes the section
# anew: the keys the user added to it (LogLevel, say) are carried into the template, which is said. A system data
# source of the same name, which the user's one now hides, is named.
#   write_user_data_source TEMPLATE
write_user_data_source() {
  local template=$1 user_file name mode section written kept="" line key value
  user_file=$(user_data_source_file)
  name=$(sed -n '1 { s/^\[//; s/\]$//; p }' "$template")
  if [ -n "$user_file" ]; then
    if [ ! -e "$user_file" ] && [ ! -L "$user_file" ]; then
      (umask 077 && : >"$user_file")
    elif [ -f "$user_file" ] && [ ! -L "$user_file" ] && [ -O "$user_file" ]; then
      mode=$(file_mode "$user_file")
      if [ $((8#$mode & 8#077)) -ne 0 ]; then
        chmod go-rwx "$user_file"
        say_data_sources_made_private "$user_file" "$mode"
      fi
    fi
  fi
  # Only the keys of a data source of the same driver: one of another driver's that the user asked to have
  # replaced is written anew.
  section=$(odbcinst -q -s -h -n "$name" 2>/dev/null || true)
  if [ -n "$section" ] &&
    names_the_driver "$(section_driver_value <<<"$section")" "$(section_driver_value <"$template")"; then
    written=$(sed -n '2,$ s/^[[:space:]]*\([^=]*[^=[:space:]]\)[[:space:]]*=.*/\1/p' "$template")
    while IFS= read -r line; do
      key=${line%%=*}
      value=${line#*=}
      ! grep -qixF -- "$key" <<<"$written" || continue
      printf '%s = %s\n' "$key" "$value" >>"$template"
      kept="$kept $key"
    done < <(tail -n +2 <<<"$section" | grep '=' || true)
  fi
  odbcinst -i -s -h -r -f "$template" >/dev/null
  [ -z "$kept" ] || echo "$(basename "$0"): kept the keys you added to the data source \"$name\":$kept" >&2
  say_hidden_system_data_source "$name"
}

# Says that the user's data sources file FILE, whose mode was MODE, is now readable by the user alone.
#   say_data_sources_made_private FILE MODE
say_data_sources_made_private() {
  echo "$(basename "$0"): made your data sources file $1 readable and writable by you alone (its mode was $2," \
    "now $(file_mode "$1")): a data source may hold a key" >&2
}

# Names the system data source NAME, when there is one, which the user's data source of that name hides.
#   say_hidden_system_data_source NAME
say_hidden_system_data_source() {
  local system_file
  system_file=$(data_source_file -l)
  # With ODBCINI naming the system file itself, the two are one.
  if [ ! "$system_file" -ef "$(user_data_source_file)" ] && [ -n "$(data_source_sections -l "$1" | head -c 1)" ]; then
    echo "$(basename "$0"): a system data source \"$1\" is in $system_file too: your data source of that name" \
      "hides it (unixODBC reads the user's data sources first); it is left as it is" >&2
  fi
}

# The value of the first Driver= key of the section odbcinst -q prints (its [name] line first) on standard input.
section_driver_value() {
  sed -n '2,$ s/^[[:space:]]*Driver[[:space:]]*=[[:space:]]*//Ip' | sed 's/[[:space:]]*$//' | head -n 1
}

# The library that the registration of the driver NAME points at (nothing when it is not registered).
#   registered_library NAME
registered_library() {
  { odbcinst -q -d -n "$1" 2>/dev/null || true; } | section_driver_value
}

# The Driver= of a data source (empty when it has none); exit status 1 when there is no data source of that name.
# SCOPE is -h for the user's data sources, -l for the system ones.
#   data_source_driver SCOPE NAME
data_source_driver() {
  local section
  section=$(odbcinst -q -s "$1" -n "$2" 2>/dev/null) || return 1
  section_driver_value <<<"$section"
}

# Every section unixODBC takes for the data source NAME, in the order it takes them: its name as the file has it
# and its Driver= (empty when it has none), each followed by a NUL. unixODBC matches a name in any case, and an
# odbcinst -q, -i or -u acts on the first match: -i removes it and writes into the next one. Found on a private
# copy of the file, from which odbcinst removes each in turn as it would from the file itself.
# SCOPE is -h for the user's data sources, -l for the system ones.
#   data_source_sections SCOPE NAME
data_source_sections() {
  local scope=$1 name=$2 file copy
  file=$(data_source_file "$scope")
  [ -f "$file" ] && [ -r "$file" ] || return 0
  copy=$(mktemp -d)
  cp -- "$file" "$copy/odbc.ini"
  (
    # unixODBC folds the case of plain ASCII letters alone.
    export ODBCINI="$copy/odbc.ini" ODBCSYSINI="$copy" LC_ALL=C
    mapfile -t names < <(odbcinst -q -s "$scope" 2>/dev/null | sed 's/^\[//; s/\]$//')
    for stored in "${names[@]}"; do
      [ "${stored,,}" = "${name,,}" ] || continue
      section=$(odbcinst -q -s "$scope" -n "$name" 2>/dev/null) || break
      printf '%s\0%s\0' "$stored" "$(section_driver_value <<<"$section")"
      odbcinst -u -s "$scope" -n "$name" >/dev/null 2>&1
    done
  )
  rm -rf -- "$copy"
}

# Whether a data source's Driver= value names the driver DRIVER_NAME: by that name (unixODBC matches it in any
# case), by the library its registration points at, or by one of the LIBRARY paths given.
#   names_the_driver VALUE DRIVER_NAME [LIBRARY...]
names_the_driver() {
  local value=$1 driver_name=$2 library
  shift 2
  [ "${value,,}" != "${driver_name,,}" ] || return 0
  case "$value" in */*) ;; *) return 1 ;; esac
  for library in "$(registered_library "$driver_name")" "$@"; do
    [ -n "$library" ] || continue
    [ "$(realpath -m -- "$value")" != "$(realpath -m -- "$library")" ] || return 0
  done
  return 1
}

# Ends the script, before it changes anything, when a section unixODBC takes for the user's data source NAME
# belongs to another driver than DRIVER_NAME: writing the data source would replace it and its settings, or
# write into it. WHAT_TO_DO tells the user their choices.
#   refuse_another_drivers_data_source NAME DRIVER_NAME WHAT_TO_DO [LIBRARY...]
refuse_another_drivers_data_source() {
  local name=$1 driver_name=$2 what_to_do=$3 stored driver owner folded=""
  shift 3
  while IFS= read -r -d '' stored && IFS= read -r -d '' driver; do
    ! names_the_driver "$driver" "$driver_name" "$@" || continue
    case "$driver" in
      "") owner="no driver (it has no Driver= key)" ;;
      */*) owner="the library $driver, not the one \"$driver_name\" is registered with" ;;
      *) owner="the driver \"$driver\"" ;;
    esac
    [ "$stored" = "$name" ] ||
      folded=" (unixODBC takes it for \"$name\": it matches a data source's name in any case)"
    echo "$(basename "$0"): your data source \"$stored\" in $(user_data_source_file) belongs to $owner$folded; it" \
      "is left as it is and nothing was changed. $what_to_do" >&2
    exit 1
  done < <(data_source_sections -h "$name")
}

# Whether the library LIBRARY (a registration's Driver=, or a data source's) is a build of this clone: a path in
# its build folder BUILD (whether the file is still there or not), or the very file that a library there is (the
# one a link there leads to, or a hard link's).
#   is_this_clones_library BUILD LIBRARY
is_this_clones_library() {
  local build=$1 library=$2 candidate
  case "$library" in /*) ;; *) return 1 ;; esac
  [[ "$(realpath -m -- "$library")" != "$(realpath -m -- "$build")/"* ]] || return 0
  [ -e "$library" ] || return 1
  while IFS= read -r -d '' candidate; do
    [ ! "$candidate" -ef "$library" ] || return 0
  done < <(find "$build" -name '*.so' -print0 2>/dev/null)
  return 1
}

# The odbcinst.ini that unixODBC registers drivers in (with ODBCINSTINI set, odbcinst names only its folder).
driver_registry_file() {
  local file
  file=$(odbcinst -j | sed -n 's/^DRIVERS\.*: *//p')
  case "$file" in */) file="$file${ODBCINSTINI:-odbcinst.ini}" ;; esac
  printf '%s\n' "$file"
}

# The name under which a build is registered beside another installation's registration of DRIVER_NAME, as the
# refusal below suggests: remove.sh unregisters it too, when it is this clone's.
#   beside_driver_name DRIVER_NAME
beside_driver_name() {
  printf '%s (dev)\n' "$1"
}

# Ends the script, before it changes anything, when the driver DRIVER_NAME is registered for a library that is
# neither LIBRARY nor another build of the clone at ROOT: that registration is another installation's (a vendor's
# package, say), and the data sources naming the driver use it.
#   refuse_another_installations_registration DRIVER_NAME LIBRARY ROOT
refuse_another_installations_registration() {
  local driver_name=$1 library=$2 root=$3 registered beside
  registered=$(registered_library "$driver_name")
  [ -n "$registered" ] || return 0
  [ ! "$registered" -ef "$library" ] && [ "$(realpath -m -- "$registered")" != "$(realpath -m -- "$library")" ] ||
    return 0
  ! is_this_clones_library "$root/build" "$registered" || return 0
  beside=$(beside_driver_name "$driver_name")
  echo "$(basename "$0"): the driver \"$driver_name\" is registered in $(driver_registry_file) for the library" \
    "$registered, which is no build of this clone (another installation's, it seems): that registration and the" \
    "data sources that use it are left as they are, and nothing was changed. To register this build beside it," \
    "under another name: bash $root/scripts/register-driver.sh --name \"$beside\" $library (its data sources" \
    "then name that driver); to point \"$driver_name\" at this build instead (every data source naming it" \
    "then uses this build): bash $root/scripts/register-driver.sh --replace $library" >&2
  exit 1
}
