# What tests/service/start.sh and the service it starts keep in a state folder (the one --state-dir names), for
# the scripts that clear it: sourced by start.sh, stop.sh and scripts/remove.sh. Nothing else in such a folder
# is theirs: a user may have given the service a folder of their own.

# Prints, each followed by a NUL, the entries of the state folder $1 that are the service's: start.sh's env
# file, output and log, the files of the TLS folder (src/test_certificates.mjs makes them) and the object
# stores (src/strova/buckets.mjs). Links are none of them: neither makes any.
service_state_entries() {
  local folder=$1 name
  for name in service.env service.out service.log; do
    if [ -f "$folder/$name" ] && [ ! -L "$folder/$name" ]; then printf '%s\0' "$folder/$name"; fi
  done
  if [ -d "$folder/tls" ] && [ ! -L "$folder/tls" ]; then
    for name in ca.key ca.pem ca.srl server.key server.csr server.ext server.pem; do
      if [ -f "$folder/tls/$name" ] && [ ! -L "$folder/tls/$name" ]; then printf '%s\0' "$folder/tls/$name"; fi
    done
  fi
  find "$folder" -mindepth 1 -maxdepth 1 -type d -name 'lumara-object-store-??????' -print0 2>/dev/null || true
}

# Removes the object stores in the state folder $1: a service removes its own as it ends, but not when it is
# killed (SIGKILL, or a frozen one that stop.sh had to kill).
remove_object_stores() {
  find "$1" -mindepth 1 -maxdepth 1 -type d -name 'lumara-object-store-??????' -exec rm -rf {} + 2>/dev/null || true
}
