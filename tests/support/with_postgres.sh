#!/bin/sh
# with_postgres.sh DIR COMMAND...: runs COMMAND with ZARVEL_TEST_POSTGRES set to
# the locator of the cluster that postgres_fixture.sh started in DIR; exits 77
# (the tests' "skipped") when there is none.
dir=$1
shift
if [ ! -s "$dir/locator" ]; then
  echo "no PostgreSQL test cluster in $dir: skipped"
  exit 77
fi
ZARVEL_TEST_POSTGRES=$(cat "$dir/locator")
export ZARVEL_TEST_POSTGRES
exec "$@"
