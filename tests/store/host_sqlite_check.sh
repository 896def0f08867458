#!/bin/sh
# A database written by the Windows wrapper reads back with the host's stock sqlite3 tool:
# the header, the schema text of the five tables, UTF-8 values and the coded bytes.
# host_sqlite_check.sh WINE_EXEC PREFIX FIXTURE
set -eu
wine_exec=$1 prefix=$2 fixture=$3

command -v sqlite3 >/dev/null || { echo "the host's sqlite3 tool is missing (scripts/setup.sh installs it)"; exit 1; }

winpath=$("$wine_exec" "$prefix" "$fixture" "quorlin-store-host-check-$$" | tr -d '\r')
[ -n "$winpath" ] || { echo "the fixture wrote no database"; exit 1; }
db=$("$wine_exec" "$prefix" winepath -u "$winpath" | tr -d '\r')
trap 'rm -f "$db" "$db-journal"' EXIT
[ -f "$db" ] || { echo "no file at $db"; exit 1; }

failures=0
expect() {
    what=$1 expected=$2 actual=$3
    if [ "$expected" = "$actual" ]; then
        echo "ok: $what"
    else
        printf 'FAILED: %s\n--- expected\n%s\n--- actual\n%s\n' "$what" "$expected" "$actual"
        failures=$((failures + 1))
    fi
}
q() { sqlite3 -batch -bail "$db" "$1"; }

expect "header" "SQLite format 3" "$(head -c 15 "$db")"
expect "integrity" "ok" "$(q 'pragma integrity_check;')"
expect "text encoding" "UTF-8" "$(q 'pragma encoding;')"
expect "schema" "userinfo_elec|CREATE TABLE [userinfo_elec]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255))
userinfo_emer|CREATE TABLE [userinfo_emer]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255))
userinfo_net|CREATE TABLE [userinfo_net]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255))
common|CREATE TABLE [common]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255))
common_blob|CREATE TABLE [common_blob]([key] VARCHAR(255) NOT NULL UNIQUE,[value] VARCHAR(255))" \
    "$(q "select name || '|' || sql from sqlite_master where type = 'table' order by rowid;")"
expect "unique key indexes" "5" "$(q "select count(*) from sqlite_master where type = 'index' and name like 'sqlite_autoindex_%';")"
expect "UTF-8 network name" "电子政务外网" "$(q "select value from common where key = 'defaultuser';")"
expect "UTF-8 bytes" "E794B5E5AD90E694BFE58AA1E5A496E7BD91" "$(q "select hex(value) from common where key = 'defaultuser';")"
expect "account" "password|it's
username|张三" "$(q "select key || '|' || value from userinfo_elec order by key;")"
expect "coded bytes" "02FE25FFFD" "$(q "select hex(value) from common_blob where key = 'blob';")"
expect "coded empty value" "x" "$(q "select value from common_blob where key = 'empty';")"

[ "$failures" -eq 0 ]
