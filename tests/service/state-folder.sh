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
# start.sh's note, in the service's folder, that it made the state folder as well: a state folder is deleted
# only with it, and only once nothing else is left there (an empty folder of the user's stays).
state_made_name=.made-the-state-folder
state_made_text="tests/service/start.sh made the folder that holds this one, and scripts/remove.sh deletes it once nothing else is in it."
service_record_mark="# The local Lumara service that tests/service/start.sh started; tests/service/stop.sh stops it and deletes this record."
# What the service makes in its TLS folder (src/test_certificates.mjs).
service_tls_files=(ca.key ca.pem ca.srl server.key server.csr server.ext server.pem)

# The folder of the service's own inside the state folder $1.
service_folder() {
  printf '%s/%s' "$1" "$service_folder_name"
}

# Whether another user can change the entries of the folder (or file) $1: everyone, or a group that is not this
# user's alone, or another user its access list names, may write it, and it is not sticky (a sticky folder such
# as /tmp keeps each user's entries their own). A link is looked at itself, not followed.
writable_by_others() {
  local mode group
  read -r mode group < <(stat -c '%a %g' -- "$1" 2>/dev/null) || return 1
  mode_lets_others_change "$mode" "$group" "$1"
}

# Whether the folder $3, of the (octal) mode $1 and the group id $2, lets other users change its entries: not
# sticky, and writable by everyone, or by its group when that is not this user's alone, or by a user or group its
# access list names.
mode_lets_others_change() {
  (((8#$1 & 8#1000) == 0)) || return 1
  (((8#$1 & 8#002) == 0)) || return 0
  (((8#$1 & 8#020) != 0)) || return 1
  ! group_of_this_user_alone "$2" || access_list_lets_others_write "$3"
}

# Whether the access list of $1 lets a user other than this one or root, or a group not this user's alone, write it.
# With a list beyond the mode, the mode's group bits show the list's mask, not the group's own permission: a
# folder of 0700 with "user:<another>:rwx" reads as 0770 of this user's own group. A list that cannot be read
# (getfacl missing, or failing) is taken as one that may.
access_list_lets_others_write() {
  local entries tag qualifier permissions
  entries=$(getfacl --omit-header --numeric --absolute-names --no-effective -- "$1" 2>/dev/null) || return 0
  while IFS=: read -r tag qualifier permissions; do
    [[ "$permissions" == ?w* && -n "$qualifier" ]] || continue
    case "$tag" in
      user) owned_by_this_user_or_root "$qualifier" || return 0 ;;
      group) group_of_this_user_alone "$qualifier" || return 0 ;;
    esac
  done <<<"$entries"
  return 1
}

# Whether the group of id $1 is this user's alone: this user is in it by the user and group databases (it is their
# primary group, or it lists them) and no one else is (it lists no other member and is no other user's primary
# group), as a user's private group is (with a umask of 002 their files and folders are group-writable, and are
# still theirs alone). A group the databases show no one in is not: a process may hold it all the same (a
# container's added groups, a service manager's supplementary groups, a directory service). A group, or this
# user, that cannot be looked up is not.
group_of_this_user_alone() {
  local entry name me primary users members=() member listed=0
  entry=$(getent group "$1") && me=$(getent passwd "$EUID") && users=$(getent passwd) || return 1
  IFS=: read -r name _ _ primary _ <<<"$me"
  IFS=, read -r -a members <<<"${entry##*:}"
  for member in "${members[@]}"; do
    [ "$member" = "$name" ] || return 1
    listed=1
  done
  [ "$listed" -eq 1 ] || [ "$primary" = "$1" ] || return 1
  ! awk -F: -v gid="$1" -v uid="$EUID" '$4 == gid && $3 != uid { found = 1 } END { exit !found }' <<<"$users"
}

# Prints the folder $1 as an absolute path, every link in the folders above it resolved; its own name is kept
# as given, so that a link there is still seen for one. The scripts name a folder by this path, found once
# when it is given: a relative one would name another folder from another working folder.
absolute_folder() {
  local path=$1 name
  [[ "$path" == /* ]] || path=$PWD/$path
  while [[ "$path" == */ && "$path" != / ]]; do path=${path%/}; done
  name=${path##*/}
  case "$name" in
    "" | . | ..) realpath -m -- "$path" ;;
    *) path=$(realpath -m -- "${path%/*}/") && printf '%s/%s' "${path%/}" "$name" ;;
  esac
}

# Why the local service's scripts take no state folder of the name $1 (a relative one with the working folder it
# is taken from), when they take none: start.sh's record of the service holds one value a line, so a line break
# in the name would split it and stop.sh and scripts/remove.sh would find no record of the running service; and
# the service (Node.js) reads a folder name as UTF-8 text, so other bytes would have it keep its files in a
# folder of another name.
unkeepable_state_folder_name() {
  local name=$1
  [[ "$name" == /* ]] || name=$PWD/$name
  if [[ "$name" == *$'\n'* ]]; then
    printf 'the state folder %q has a line break in its path, which the record of its service (one value a line)' \
      "$name"
    printf ' cannot hold: stop.sh and scripts/remove.sh could not find the service again; give a folder whose path'
    printf ' has none'
  elif ! printf '%s' "$name" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    printf 'the state folder %q has bytes in its path that are not UTF-8 text, which the service (Node.js) reads' \
      "$name"
    printf ' every folder name as: it would keep its files in a folder of another name; give a folder whose path'
    printf ' is UTF-8'
  else
    return 1
  fi
}

# Whether the user id $1 is this user's or root's.
owned_by_this_user_or_root() {
  [ "$1" = 0 ] || [ "$1" = "$EUID" ]
}

# Prints the entry on the way to $1 that another user could swap, and answers whether there is one: a link of
# theirs, or an entry in a folder owned by a user who is neither this one nor root, or in one that everyone, or a
# group not this user's alone, may write and that is not sticky. Whoever can change a folder can swap what it holds
# for a folder or link of theirs at any moment after it was checked, so every folder on the way counts, as for
# OpenSSH's StrictModes. The way is the path followed as the kernel follows it, one name at a time: every link met
# (in the path, in a link's target, in the target of a link met there, relative or not) is checked and then
# followed, and so is the folder holding each name. An entry is printed as the folder it stands in, its links
# resolved, and its name. Folders not made yet are none of them.
entry_others_can_swap() {
  local rest=$1 folder=/ name entry owner mode group target links=0
  [[ "$rest" == /* ]] || rest=$PWD/$rest
  while [ -n "$rest" ]; do
    name=${rest%%/*}
    if [[ "$rest" == */* ]]; then rest=${rest#*/}; else rest=""; fi
    case "$name" in
      "" | .) continue ;;
      ..)
        folder=${folder%/*}
        folder=${folder:-/}
        continue
        ;;
    esac
    entry=${folder%/}/$name
    if read -r owner mode group < <(stat -c '%u %a %g' -- "$folder" 2>/dev/null) &&
      { ! owned_by_this_user_or_root "$owner" || mode_lets_others_change "$mode" "$group" "$folder"; }; then
      printf '%s' "$entry"
      return 0
    fi
    if [ -L "$entry" ]; then
      # A link is its owner's to change wherever it stands.
      if ! owned_by_this_user_or_root "$(stat -c %u -- "$entry" 2>/dev/null)"; then
        printf '%s' "$entry"
        return 0
      fi
      # A loop of links (of this user's or root's) leads nowhere, as for the kernel: nothing more to check.
      ((++links <= 40)) || return 1
      target=$(readlink -- "$entry" && printf x) || return 1
      target=${target%$'\n'x}
      [[ "$target" != /* ]] || folder=/
      rest=$target${rest:+/$rest}
    else
      folder=$entry
    fi
  done
  return 1
}

# Why the folder $1 (as given) is not to be used, when another user could swap an entry on its way.
path_others_can_change() {
  local entry above why path=$1
  entry=$(entry_others_can_swap "$1") || return 1
  [[ "$path" == /* ]] || path=$PWD/$path
  if [ -L "$entry" ] && ! owned_by_this_user_or_root "$(stat -c %u -- "$entry" 2>/dev/null)"; then
    printf '%s passes through %s, a link of another user'"'"'s: they could point it at a folder of theirs or of' \
      "$path" "$entry"
    printf ' yours at any moment; give a folder whose parents only you or root can change'
    return 0
  fi
  above=${entry%/*}
  above=${above:-/}
  why="its mode or access list lets everyone, a group that is not yours alone, or another user write it, and it is not"
  why+=" sticky"
  owned_by_this_user_or_root "$(stat -L -c %u -- "$above" 2>/dev/null)" || why="it belongs to another user"
  printf '%s is inside %s, which other users can change (%s): they could put a folder or link of theirs in' \
    "$path" "$above" "$why"
  printf ' place of %s; give a folder whose parents only you or root can change' "${entry##*/}"
}

# Has $1 and everything in it (links are not followed) let no one but this user in, and answers whether it could:
# access lists are taken away, and the group's and others' bits. What is made in a folder with a default access
# list gets that list, which umask does not limit, and a folder passes its default list on to the folders made in
# it; a list taken away leaves its group entry's access in the mode. It cannot where a list is there and setfacl
# (Debian's acl) is not: ls marks each file that has one, and a listing that fails is taken as one that may.
keep_to_this_user() {
  local listing marked=$'\n''[^ ]{10}[+]'
  if ! listing=$({ ls -ld -- "$1" && ls -lRA -- "$1"; } 2>/dev/null) || [[ $'\n'$listing =~ $marked ]]; then
    setfacl -R -P -b -k -- "$1" 2>/dev/null || return 1
  fi
  chmod -R go= -- "$1"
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

# Whether start.sh made the state folder of the service's folder $1 (one is_service_folder accepts).
made_its_state_folder() {
  own_file "$1/$state_made_name" && [ "$(head -c 4096 -- "$1/$state_made_name")" = "$state_made_text" ]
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

# The TLS folder of the state folder $1 in the layout of the record last read (the service's CA is in it).
record_tls_folder() {
  if [ "$record_layout" = old ]; then printf '%s/tls' "$1"; else printf '%s/tls' "$(service_folder "$1")"; fi
}

# Whether the service the record last read names is running: its process has not ended (a zombie has no
# command line left), runs the service for the record's folder, and started when the record says. A record
# of the old layout names no start time: its process is known by the TLS folder start.sh gave it.
recorded_service_running() {
  local words=() tls at
  [ -n "$record_pid" ] && mapfile -d '' words 2>/dev/null <"/proc/$record_pid/cmdline" || return 1
  [[ "${words[*]}" == *src/server.mjs* ]] || return 1
  tls=$(record_tls_folder "$record_state")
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
  object_stores "$folder"
}

# Whether $1 is an object store the service made (src/strova/buckets.mjs): a folder of this user's named as it
# names them, holding nothing but its objects' files (object-1, object-2, ...). A folder of that name that holds
# anything else is the user's, whatever its name says.
is_object_store() {
  [[ "${1##*/}" =~ ^lumara-object-store-[A-Za-z0-9]{6}$ ]] && own_folder "$1" &&
    [ -z "$(find "$1" -mindepth 1 -maxdepth 1 ! \( -type f -uid "$EUID" -regex '.*/object-[1-9][0-9]*' \) \
      -print -quit 2>/dev/null)" ]
}

# Prints, each followed by a NUL, the object stores of the service's in the folder $1.
object_stores() {
  local store
  for store in "$1"/lumara-object-store-??????; do
    if is_object_store "$store"; then printf '%s\0' "$store"; fi
  done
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
# service's test CA and its ca.key that CA's private key (each other key matching its certificate, the
# server's certificate signed by that CA): a copy of the CA's certificate alone is what a user keeps for
# TrustedCerts, and shows nothing; and, in a folder that shows either, the output (a port and the CA file), an
# empty log and the object stores.
older_state_entries() {
  local folder=$1 tls=$1/tls shown=0 name ca_key server_key lines=()
  if read_service_record "$folder/service.env"; then
    printf '%s\0' "$folder/service.env"
    shown=1
  fi
  if own_folder "$tls" && own_file "$tls/ca.pem" &&
    [ "$(openssl x509 -in "$tls/ca.pem" -noout -subject -issuer -nameopt RFC2253 2>/dev/null)" = \
      $'subject=CN=Lumara Local Service Test CA\nissuer=CN=Lumara Local Service Test CA' ] &&
    own_file "$tls/ca.key" && ca_key=$(public_key_of "$tls/ca.pem" x509) && [ -n "$ca_key" ] &&
    [ "$(public_key_of "$tls/ca.key" pkey)" = "$ca_key" ]; then
    shown=1
    printf '%s\0' "$tls/ca.pem" "$tls/ca.key"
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
  object_stores "$folder"
}

# Removes the object stores in the folder $1: a service removes its own as it ends, but not when it is
# killed (SIGKILL, or a frozen one that stop.sh had to kill).
remove_object_stores() {
  local stores=()
  mapfile -d '' stores < <(object_stores "$1")
  [ "${#stores[@]}" -eq 0 ] || rm -rf -- "${stores[@]}"
}
