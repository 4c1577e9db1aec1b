# Sourced by the scripts that write or remove the driver's data sources: the user's odbc.ini is the user's alone,
# and a data source of another driver (or of another installation of this one) is theirs too.

# Writes the sections of the template file into the user's data sources ($ODBCINI, else ~/.odbc.ini) with
# odbcinst, which keeps the file's mode: a new file is made readable by the user alone first, and one of the
# user's own that others may read is made so.
#   write_user_data_source TEMPLATE
write_user_data_source() {
  local template=$1 user_file
  user_file=$(user_data_source_file)
  if [ -n "$user_file" ]; then
    if [ ! -e "$user_file" ] && [ ! -L "$user_file" ]; then
      (umask 077 && : >"$user_file")
    elif [ -f "$user_file" ] && [ ! -L "$user_file" ] && [ -O "$user_file" ]; then
      chmod go-rwx "$user_file"
    fi
  fi
  odbcinst -i -s -h -r -f "$template" >/dev/null
}

# The file of the user's data sources, as unixODBC names it.
user_data_source_file() {
  odbcinst -j | sed -n 's/^USER DATA SOURCES\.*: *//p'
}

# The value of the first Driver= key of the section odbcinst -q prints (its [name] line first) on standard input.
section_driver_value() {
  sed -n '2,$ s/^[[:space:]]*Driver[[:space:]]*=[[:space:]]*//Ip' | sed 's/[[:space:]]*$//' | head -n 1
}

# The library that the registration of the driver NAME points at (nothing when it is not registered).
#   registered_library NAME
registered_library() {
  odbcinst -q -d -n "$1" 2>/dev/null | section_driver_value
}

# The Driver= of a data source (empty when it has none); exit status 1 when there is no data source of that name.
# SCOPE is -h for the user's data sources, -l for the system ones.
#   data_source_driver SCOPE NAME
data_source_driver() {
  local section
  section=$(odbcinst -q -s "$1" -n "$2" 2>/dev/null) || return 1
  section_driver_value <<<"$section"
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

# Ends the script, before it changes anything, when the user already has a data source NAME that belongs to
# another driver than DRIVER_NAME: writing the section would replace it and its settings. WHAT_TO_DO tells the
# user their choices.
#   refuse_another_drivers_data_source NAME DRIVER_NAME WHAT_TO_DO [LIBRARY...]
refuse_another_drivers_data_source() {
  local name=$1 driver_name=$2 what_to_do=$3 driver owner
  shift 3
  driver=$(data_source_driver -h "$name") || return 0
  names_the_driver "$driver" "$driver_name" "$@" && return 0
  case "$driver" in
    "") owner="no driver (it has no Driver= key)" ;;
    */*) owner="the library $driver, not the one \"$driver_name\" is registered with" ;;
    *) owner="the driver \"$driver\"" ;;
  esac
  echo "$(basename "$0"): your data source \"$name\" in $(user_data_source_file) belongs to $owner; it is left as it" \
    "is and nothing was changed. $what_to_do" >&2
  exit 1
}
