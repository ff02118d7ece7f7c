#!/bin/sh
# A throwaway PostgreSQL cluster for the tests: postgres_fixture.sh start|restart|stop DIR
#
# start: makes a cluster in a fresh directory below /tmp that listens on a Unix
# socket there only (no TCP), run by an unprivileged user (the invoking one; for
# root, whom initdb refuses, the user "postgres", else "nobody"), with the roles
# of docs/fleet.md:
#   zarvel_write, zarvel_read    group roles (NOLOGIN)
#   the invoking user's name     a login in zarvel_write (the local user of a
#                                uid is the role of its name)
#   zarvel_reader                a login in zarvel_read only
# and the database "zarvel". It writes DIR/cluster (the cluster's directory) and
# DIR/locator: the store locator of the tests (postgresql://...), one schema per
# test added by the tests themselves. PostgreSQL not installed, or a cluster
# that cannot start: it says why and exits 0 without a locator, and the tests
# that need one skip (tests/support/with_postgres.sh).
# restart DIR [SECONDS]: stops the cluster of DIR (fast: every connection is
# ended, what was committed stays), waits SECONDS (default 0) and starts it
# again; 1 on failure.
# stop: stops the cluster and removes it and DIR.
set -eu
action=$1
dir=$2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
invoker=$(id -un)
owner=$invoker
if [ "$(id -u)" = 0 ]; then
  owner=nobody
  id postgres >/dev/null 2>&1 && owner=postgres
fi
as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u "$owner" -- "$@"; else "$@"; fi
}

# The server's settings: a Unix socket in the cluster's directory only.
start_server() {
  as_owner "$bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$1' -c fsync=off \
        -c synchronous_commit=off -c max_connections=1000 -c shared_buffers=32MB" \
    start >/dev/null 2>&1
}

if [ "$action" = restart ]; then
  cluster=$(cat "$dir/cluster")
  as_owner "$bindir/pg_ctl" -D "$cluster/data" -m fast -w -t 30 stop >/dev/null
  sleep "${3:-0}"
  start_server "$cluster"
  exit
fi

if [ "$action" = stop ]; then
  if [ -s "$dir/cluster" ]; then
    cluster=$(cat "$dir/cluster")
    if [ -n "$bindir" ] && [ -f "$cluster/data/postmaster.pid" ]; then
      as_owner "$bindir/pg_ctl" -D "$cluster/data" -m immediate stop >/dev/null 2>&1 || true
    fi
    case $cluster in /tmp/zarvel-pg-*) rm -rf "$cluster" ;; esac
  fi
  rm -rf "$dir"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir"
if [ -z "$bindir" ]; then
  echo "postgres_fixture: PostgreSQL is not installed (/usr/lib/postgresql/*/bin); its tests skip"
  exit 0
fi
cluster=$(mktemp -d /tmp/zarvel-pg-XXXXXX)
echo "$cluster" >"$dir/cluster"
[ "$(id -u)" = 0 ] && chown "$owner" "$cluster"
chmod 755 "$cluster"
give_up() {
  echo "postgres_fixture: $1; its tests skip"
  [ -f "$cluster/$2" ] && sed 's/^/  /' "$cluster/$2"
  exit 0
}
as_owner "$bindir/initdb" -D "$cluster/data" -U postgres -A trust -E UTF8 --locale=C \
  >"$cluster/initdb.log" 2>&1 || give_up "initdb failed" initdb.log
start_server "$cluster" || give_up "the server did not start" server.log
as_owner "$bindir/psql" -h "$cluster" -U postgres -d postgres -q -v ON_ERROR_STOP=1 \
  -v invoker="$invoker" <<'SQL' >"$cluster/roles.log" 2>&1 || give_up "the roles could not be made" roles.log
CREATE ROLE zarvel_write NOLOGIN;
CREATE ROLE zarvel_read NOLOGIN;
SELECT format('CREATE ROLE %I LOGIN', :'invoker')
  WHERE NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'invoker') \gexec
GRANT zarvel_write TO :"invoker";
CREATE ROLE zarvel_reader LOGIN IN ROLE zarvel_read;
CREATE DATABASE zarvel;
GRANT CREATE, CONNECT ON DATABASE zarvel TO zarvel_write;
GRANT CONNECT ON DATABASE zarvel TO zarvel_read;
\c zarvel
GRANT CREATE ON SCHEMA public TO zarvel_write;
SQL
printf 'postgresql:///zarvel?host=%s&user=%s\n' "$cluster" "$invoker" >"$dir/locator"
echo "postgres_fixture: cluster in $cluster, run by $owner"
