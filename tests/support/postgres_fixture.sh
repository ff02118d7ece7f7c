#!/bin/sh
# A throwaway PostgreSQL cluster for the tests: postgres_fixture.sh start|stop DIR
#
# start: makes a cluster in DIR/data that listens on a Unix socket in DIR only
# (no TCP), as an unprivileged user (the invoking one, or "nobody" for root,
# whom initdb refuses), with the roles of docs/fleet.md:
#   zarvel_write, zarvel_read    group roles (NOLOGIN)
#   zarvel_tester                a login in zarvel_write, may create schemas
#   zarvel_reader                a login in zarvel_read only
# and the database "zarvel". It writes DIR/locator: the store locator of the
# tests (postgresql://...), one schema per test added by the tests themselves.
# PostgreSQL not installed: it says so and exits 0 without a locator, and the
# tests that need it skip.
# stop: stops the cluster and removes DIR.
set -eu
action=$1
dir=$2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ "$action" = stop ]; then
  if [ -n "$bindir" ] && [ -f "$dir/data/postmaster.pid" ]; then
    as_owner() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir"
if [ -z "$bindir" ]; then
  echo "postgres_fixture: PostgreSQL is not installed; its tests skip"
  exit 0
fi
run() { "$@"; }
if [ "$(id -u)" = 0 ]; then
  chown nobody "$dir"
  run() { runuser -u nobody -- "$@"; }
fi
run "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1
run "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=300" \
  start >/dev/null
run "$bindir/psql" -h "$dir" -U postgres -d postgres -q -v ON_ERROR_STOP=1 <<'SQL'
CREATE ROLE zarvel_write NOLOGIN;
CREATE ROLE zarvel_read NOLOGIN;
CREATE ROLE zarvel_tester LOGIN IN ROLE zarvel_write;
CREATE ROLE zarvel_reader LOGIN IN ROLE zarvel_read;
CREATE DATABASE zarvel;
GRANT CREATE, CONNECT ON DATABASE zarvel TO zarvel_write;
GRANT CONNECT ON DATABASE zarvel TO zarvel_read;
SQL
printf 'postgresql:///zarvel?host=%s&user=zarvel_tester\n' "$dir" >"$dir/locator"
echo "postgres_fixture: cluster on $dir"
