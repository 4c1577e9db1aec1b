# Sourced by the scripts that write a user data source: the user's odbc.ini is the user's alone.

# Writes the sections of the template file into the user's data sources ($ODBCINI, else ~/.odbc.ini) with
# odbcinst, which keeps the file's mode: a new file is made readable by the user alone first, and one of the
# user's own that others may read is made so.
#   write_user_data_source TEMPLATE
write_user_data_source() {
  local template=$1 user_file
  user_file=$(odbcinst -j | sed -n 's/^USER DATA SOURCES\.*: *//p')
  if [ -n "$user_file" ]; then
    if [ ! -e "$user_file" ] && [ ! -L "$user_file" ]; then
      (umask 077 && : >"$user_file")
    elif [ -f "$user_file" ] && [ ! -L "$user_file" ] && [ -O "$user_file" ]; then
      chmod go-rwx "$user_file"
    fi
  fi
  odbcinst -i -s -h -r -f "$template" >/dev/null
}
