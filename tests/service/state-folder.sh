# The local service's state, for the scripts that start, stop and clear it: sourced by tests/service/start.sh,
# stop.sh and scripts/remove.sh.
#
# A state folder (the one --state-dir names) may be a user's own, holding files of any name. Everything
# start.sh and the service make goes into a folder of the service's own inside it, which start.sh makes and
# marks: no file of the user's can meet one of the service's there, and nothing is deleted from a folder that
# lacks the mark. start.sh's record of the service it started (its env file) begins with a line of its own
# and has a fixed shape: no other file is read as one, overwritten or deleted. Nothing is written or deleted
# through a link.

service_folder_name=lumara-local-service
service_mark_name=.lumara-local-service
service_mark_text="This folder is the local Lumara service's: tests/service/start.sh made it for the service's files, and scripts/remove.sh deletes it."
service_record_mark="# The local Lumara service that tests/service/start.sh started; tests/service/stop.sh stops it and deletes this record."
# What the service makes in its TLS folder (src/test_certificates.mjs).
service_tls_files=(ca.key ca.pem ca.srl server.key server.csr server.ext server.pem)

# The folder of the service's own inside the state folder $1.
service_folder() {
  printf '%s/%s' "$1" "$service_folder_name"
}

# Whether another user can change the entries of the folder (or file) $1: its group or everyone may write it,
# and it is not sticky (a sticky folder such as /tmp keeps each user's entries their own).
writable_by_others() {
  [ -n "$(find "$1" -maxdepth 0 \( -perm -g+w -o -perm -o+w \) ! -perm -1000 -print 2>/dev/null)" ]
}

# Whether $1 is a folder of this user's (not a link to one).
own_folder() {
  [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]
}

# Whether $1 is a file of this user's (not a link to one).
own_file() {
  [ -f "$1" ] && [ ! -L "$1" ] && [ -O "$1" ]
}

# Whether $1 is the service's folder as start.sh made it: this user's, no one else's to change, and marked.
is_service_folder() {
  own_folder "$1" && ! writable_by_others "$1" && own_file "$1/$service_mark_name" &&
    [ "$(head -c 4096 -- "$1/$service_mark_name")" = "$service_mark_text" ]
}

# Prints start.sh's record of a service: port, CA file, state folder (the one --state-dir names), process id
# and that process's start time.
print_service_record() {
  printf '%s\nport=%s\nca=%s\nstate=%s\npid=%s\nstarted=%s\nurl=https://127.0.0.1:%s\n' "$service_record_mark" \
    "$1" "$2" "$3" "$4" "$5" "$1"
}

# Reads the record $1 into record_port, record_ca, record_state, record_pid and record_started, and answers
# whether it is one: start.sh's own line and its lines, and nothing else. A record start.sh wrote before the
# service's files had a folder of their own has no first line and no start time (record_layout "old"; the
# others "own folder").
read_service_record() {
  local content lines=() keys=() key at
  record_port="" record_ca="" record_state="" record_pid="" record_started="" record_url="" record_layout=""
  [ -f "$1" ] && [ ! -L "$1" ] || return 1
  content=$(head -c 4097 -- "$1" 2>/dev/null; printf x) || return 1
  content=${content%x}
  [ "${#content}" -le 4096 ] && [[ "$content" == *$'\n' ]] || return 1
  mapfile -t lines <<<"${content%$'\n'}"
  if [ "${#lines[@]}" -eq 7 ] && [ "${lines[0]}" = "$service_record_mark" ]; then
    record_layout="own folder"
    keys=(port ca state pid started url)
    lines=("${lines[@]:1}")
  elif [ "${#lines[@]}" -eq 5 ]; then
    record_layout=old
    keys=(port ca state pid url)
  else
    return 1
  fi
  for at in "${!keys[@]}"; do
    key=${keys[at]}
    [[ "${lines[at]}" == "$key="?* ]] || return 1
    printf -v "record_$key" '%s' "${lines[at]#"$key="}"
  done
  [[ "$record_port" =~ ^[0-9]+$ && "$record_pid" =~ ^[1-9][0-9]*$ ]] || return 1
  [ "$record_url" = "https://127.0.0.1:$record_port" ] || return 1
  if [ "$record_layout" = old ]; then
    [[ "$record_ca" == */tls/ca.pem ]]
  else
    [[ "$record_started" =~ ^[0-9]+$ && "$record_ca" == "$(service_folder "$record_state")/tls/ca.pem" ]]
  fi
}

# Sets process_started to the start time of process $1 (clock ticks after boot, the 22nd field of its
# /proc/PID/stat): with its id it names that very process, which the id alone does not once the kernel has
# given the number to another. Read by the shell itself: stop.sh asks ten times a second.
process_start_time() {
  local stat fields=()
  process_started=""
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  process_started=${fields[19]:-}
  [ -n "$process_started" ]
}

# Whether the service the record last read names is running: its process has not ended (a zombie has no
# command line left), runs the service for the record's folder, and started when the record says. A record
# of the old layout names no start time: its process is known by the TLS folder start.sh gave it.
recorded_service_running() {
  local words=() tls at
  [ -n "$record_pid" ] && mapfile -d '' words 2>/dev/null <"/proc/$record_pid/cmdline" || return 1
  [[ "${words[*]}" == *src/server.mjs* ]] || return 1
  if [ "$record_layout" = old ]; then tls="$record_state/tls"; else tls="$(service_folder "$record_state")/tls"; fi
  for ((at = 1; at < ${#words[@]}; at++)); do
    if [ "${words[at - 1]}" = --state-dir ] && [ "${words[at]}" = "$tls" ]; then
      [ "$record_layout" = old ] && return 0
      process_start_time "$record_pid" && [ "$process_started" = "$record_started" ]
      return
    fi
  done
  return 1
}

# Prints, each followed by a NUL, what the service and start.sh made in the service's folder $1 (one
# is_service_folder accepts), but its mark: the record, the output and log, the TLS folder's files and the
# object stores (src/strova/buckets.mjs). Links are none of them: neither makes any.
service_state_entries() {
  local folder=$1 name
  if read_service_record "$folder/service.env"; then printf '%s\0' "$folder/service.env"; fi
  for name in service.out service.log; do
    if own_file "$folder/$name"; then printf '%s\0' "$folder/$name"; fi
  done
  if own_folder "$folder/tls"; then
    for name in "${service_tls_files[@]}"; do
      if own_file "$folder/tls/$name"; then printf '%s\0' "$folder/tls/$name"; fi
    done
  fi
  find "$folder" -mindepth 1 -maxdepth 1 -type d -name 'lumara-object-store-??????' -print0 2>/dev/null || true
}

# The public key of the certificate, key or request $2 (kind x509, pkey or req) of the file $1.
public_key_of() {
  case "$2" in
    x509|req) openssl "$2" -in "$1" -noout -pubkey 2>/dev/null ;;
    pkey) openssl pkey -in "$1" -pubout 2>/dev/null ;;
  esac
}

# Prints, each followed by a NUL, what start.sh and the service wrote directly into the state folder $1
# before the service's files had a folder of their own, as far as the files themselves show it, so that a
# user's file of the same name stays: a record of start.sh's; the TLS folder's files when its ca.pem is the
# service's test CA (each key matching its certificate, the server's certificate signed by that CA); and,
# in a folder that shows either, the output (a port and the CA file), an empty log and the object stores.
older_state_entries() {
  local folder=$1 tls=$1/tls shown=0 name ca_key server_key lines=()
  if read_service_record "$folder/service.env"; then
    printf '%s\0' "$folder/service.env"
    shown=1
  fi
  if own_folder "$tls" && own_file "$tls/ca.pem" &&
    [ "$(openssl x509 -in "$tls/ca.pem" -noout -subject -issuer -nameopt RFC2253 2>/dev/null)" = \
      $'subject=CN=Lumara Local Service Test CA\nissuer=CN=Lumara Local Service Test CA' ]; then
    shown=1
    printf '%s\0' "$tls/ca.pem"
    ca_key=$(public_key_of "$tls/ca.pem" x509)
    if own_file "$tls/ca.key" && [ "$(public_key_of "$tls/ca.key" pkey)" = "$ca_key" ]; then
      printf '%s\0' "$tls/ca.key"
    fi
    if own_file "$tls/server.pem" && openssl verify -CAfile "$tls/ca.pem" "$tls/server.pem" >/dev/null 2>&1; then
      printf '%s\0' "$tls/server.pem"
      server_key=$(public_key_of "$tls/server.pem" x509)
      if own_file "$tls/server.key" && [ "$(public_key_of "$tls/server.key" pkey)" = "$server_key" ]; then
        printf '%s\0' "$tls/server.key"
      fi
      if own_file "$tls/server.csr" && [ "$(public_key_of "$tls/server.csr" req)" = "$server_key" ]; then
        printf '%s\0' "$tls/server.csr"
      fi
      if own_file "$tls/ca.srl" && [ "$(head -c 100 -- "$tls/ca.srl" | tr 'a-f' 'A-F')" = \
        "$(openssl x509 -in "$tls/server.pem" -noout -serial | sed 's/^serial=//' | tr 'a-f' 'A-F')" ]; then
        printf '%s\0' "$tls/ca.srl"
      fi
    fi
    if own_file "$tls/server.ext" && [ "$(wc -l <"$tls/server.ext")" -eq 1 ] &&
      grep -q '^subjectAltName=IP:127\.0\.0\.1,' "$tls/server.ext"; then
      printf '%s\0' "$tls/server.ext"
    fi
  fi
  [ "$shown" -eq 1 ] || return 0
  if own_file "$folder/service.out"; then
    mapfile -t -n 3 lines < <(head -c 4096 -- "$folder/service.out")
    if [ "${#lines[@]}" -eq 2 ] && [[ "${lines[0]}" =~ ^[0-9]+$ && "${lines[1]}" == ca=*/tls/ca.pem ]]; then
      printf '%s\0' "$folder/service.out"
    fi
  fi
  if own_file "$folder/service.log" && [ ! -s "$folder/service.log" ]; then printf '%s\0' "$folder/service.log"; fi
  find "$folder" -mindepth 1 -maxdepth 1 -type d -name 'lumara-object-store-??????' -print0 2>/dev/null || true
}

# Removes the object stores in the folder $1: a service removes its own as it ends, but not when it is
# killed (SIGKILL, or a frozen one that stop.sh had to kill).
remove_object_stores() {
  find "$1" -mindepth 1 -maxdepth 1 -type d -name 'lumara-object-store-??????' -exec rm -rf {} + 2>/dev/null || true
}
