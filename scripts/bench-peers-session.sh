# Sourced by the benchmark scripts that measure our driver beside the peers a user would compare it with:
# psqlODBC over a private PostgreSQL cluster, and SQLite ODBC. Benchmarks only, CI never runs this.
#
#   bench_pin_cores                    sets pin (the prefix that runs the harness on one core: the last, or
#                                      LUMARA_BENCH_CORE) and others (the prefix for everything it talks to:
#                                      the other cores, or those LUMARA_BENCH_OTHER_CORES lists, e.g. "3-6" on
#                                      a machine shared with other work); both empty on one core
#   bench_peer_drivers_install         installs the Debian packages when missing; sets odbc_lib and pg_bin
#   bench_peer_drivers_register        registers both drivers in the run's odbcinst.ini (after
#                                      bench_service_start, which made it)
#   bench_postgres_start [PREFIX...]   starts the cluster in "$work/pg" on 127.0.0.1 with trusted local
#                                      connections and an empty UTF-8 database "bench"; sets pg_port, psql (the
#                                      command that runs SQL there) and psqlodbc (its connection string)
#   bench_postgres_stop                stops the cluster (from the script's bench_cleanup_more)

bench_pin_cores() {
  local cores core
  cores=$(nproc)
  if [ "$cores" -gt 1 ]; then
    core=${LUMARA_BENCH_CORE:-$((cores - 1))}
    pin=(taskset -c "$core")
    others=(taskset -c "${LUMARA_BENCH_OTHER_CORES:-$(seq 0 $((cores - 1)) | grep -vx "$core" | paste -sd,)}")
  else
    pin=()
    others=()
  fi
}

bench_peer_drivers_install() {
  local packages=(postgresql odbc-postgresql libsqliteodbc sqlite3) missing=() package
  for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  odbc_lib=$(dirname "$(dpkg -L odbc-postgresql | grep '/psqlodbcw.so$' | head -1)")
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
}

bench_peer_drivers_register() {
  cat >>"$work/odbcinst.ini" <<INI

[psqlODBC]
Driver=$odbc_lib/psqlodbcw.so

[SQLite ODBC]
Driver=$odbc_lib/libsqlite3odbc.so
INI
}

bench_postgres_start() {
  chmod 755 "$work"
  mkdir -m 700 "$work/pg" && chown postgres: "$work/pg"
  runuser -u postgres -- "$pg_bin/initdb" -D "$work/pg" -A trust -U postgres -E UTF8 --locale=C >/dev/null
  pg_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$@" runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg" -w -l "$work/pg/server.log" \
    -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1" start >/dev/null
  psql=(runuser -u postgres -- psql -qAt -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port")
  "${psql[@]}" -c 'CREATE DATABASE bench'
  psqlodbc="DRIVER={psqlODBC};Servername=127.0.0.1;Port=$pg_port;Database=bench;UID=postgres;SSLmode=disable"
}

bench_postgres_stop() {
  if [ -f "$work/pg/postmaster.pid" ]; then
    runuser -u postgres -- "$pg_bin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1
  fi
}
