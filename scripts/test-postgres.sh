#!/usr/bin/env bash
# A private PostgreSQL server for the tests: a temporary folder, loopback only, a free port, its unix
# socket inside the folder, run by an unprivileged user, SCRAM authentication with a random password kept
# in a 0600 password file (PGPASSFILE). On request a second server beside it: a streaming standby made with
# pg_basebackup -R, synchronous (the primary acknowledges a commit once the standby has it) or asynchronous,
# which can be promoted after the primary has been killed.
#
# usage: scripts/test-postgres.sh start        prints the server's folder; "$folder/env" exports
#                                              PELLARA_TEST_PG_URI (a superuser's URI, database postgres)
#                                              and PGPASSFILE
#        scripts/test-postgres.sh start --tls NAME
#                                              the same with TLS: a certificate authority of its own made for
#                                              this server, a server certificate for the host name (or IPv4
#                                              address) NAME signed
#                                              by it, and a second, unrelated authority; it listens on every
#                                              address (TLS and password connections from this computer's own
#                                              addresses only). "$folder/env" also exports PELLARA_TEST_TLS_PORT,
#                                              PELLARA_TEST_TLS_CA and PELLARA_TEST_TLS_OTHER_CA
#        scripts/test-postgres.sh start --standby sync|async
#                                              as start, with a standby; "$folder/env" then also exports
#                                              PELLARA_TEST_PG_PRIMARY_URI and PELLARA_TEST_PG_STANDBY_URI
#                                              (each server alone), and PELLARA_TEST_PG_URI names both
#                                              (target_session_attrs=read-write: whichever is the primary).
#                                              With --tls too, the standby has the same certificate.
#        scripts/test-postgres.sh kill-primary FOLDER
#                                              SIGKILL every process of the primary at once, as a power cut;
#                                              prints the moment of the kill (seconds since the epoch, to the
#                                              microsecond)
#        scripts/test-postgres.sh promote FOLDER
#                                              promote the standby; returns once it accepts writes
#        scripts/test-postgres.sh freeze FOLDER / thaw FOLDER
#                                              SIGSTOP / SIGCONT every process of the primary: a server that
#                                              still takes connections (the kernel does) but answers nothing
#        scripts/test-postgres.sh hold-replication FOLDER / release-replication FOLDER
#                                              stop / resume the primary's WAL sender (SIGSTOP / SIGCONT), so
#                                              that commits do not reach the standby meanwhile
#        scripts/test-postgres.sh stop FOLDER  stops its servers and removes the folder
# PELLARA_TEST_PG_FSYNC=on starts them with fsync (for benchmarks); the tests run without it.
set -euo pipefail
# Decimal points and messages as the callers read them.
export LC_ALL=C

bindir() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$dir" ] || [ ! -x "$dir/pg_ctl" ]; then
        echo "test-postgres: no PostgreSQL server installed (scripts/setup.sh installs it)" >&2
        exit 1
    fi
    echo "$dir"
}

# Runs a command as the server's user: root may not run initdb, so root hands over to "postgres" (or a
# user of our own when that is missing); anyone else runs it as themselves.
server_user() {
    if [ "$(id -u)" -ne 0 ]; then
        id -un
    elif id postgres >/dev/null 2>&1; then
        echo postgres
    else
        id pellara-pg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin pellara-pg
        echo pellara-pg
    fi
}

as_server() {
    local user=$1
    shift
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$user" -- "$@"
    else
        "$@"
    fi
}

# A random port from 20000 up to the system's range for outgoing connections (ip_local_port_range, 32768
# and up on Linux), so that no client connection of the run can hold it; where that range starts below
# 21000, a port from 20000 to 31999. A port someone else holds makes the start fail (or bind only some of
# the addresses), and start_server tries another.
free_port() {
    local low=32768
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
    if [ "$low" -gt 21000 ]; then
        echo $((20000 + RANDOM % (low - 20000)))
    else
        echo $((20000 + RANDOM % 12000))
    fi
}

# The authorities and the server's certificate for host name $2 in folder $1; the key belongs to user $3.
make_certificates() {
    local tls=$1 name=$2 user=$3
    mkdir -p "$tls"
    (
        cd "$tls"
        for ca in ca other-ca; do
            openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
                -keyout "$ca.key" -out "$ca.crt" -subj "/CN=Pellara test authority $ca" 2>/dev/null
        done
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key \
            -out server.csr -subj "/CN=$name" 2>/dev/null
        if [[ $name =~ ^[0-9.]+$ ]]; then
            printf 'subjectAltName=IP:%s\n' "$name" > server.ext
        else
            printf 'subjectAltName=DNS:%s\n' "$name" > server.ext
        fi
        openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
            -extfile server.ext -out server.crt 2>/dev/null
        rm -f ca.key other-ca.key server.csr server.ext ca.srl
    )
    chmod 755 "$tls"
    chmod 644 "$tls"/*.crt
    chmod 600 "$tls/server.key"
    chown "$user" "$tls/server.key" 2>/dev/null || true
}

# Starts the server of data folder $2 (socket folder $3) as user $1 on a free port, listening on $4, with
# the extra server options $5; prints the port.
start_server() {
    local user=$1 data=$2 run=$3 listen=$4 extra=$5 bin port logged fsync=${PELLARA_TEST_PG_FSYNC:-off}
    bin=$(bindir)
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        port=$(free_port)
        logged=$(stat -c %s "$data/server.log" 2>/dev/null || echo 0)
        if as_server "$user" "$bin/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 \
            -o "-c listen_addresses=$listen -c port=$port -c unix_socket_directories=$run \
                -c fsync=$fsync -c full_page_writes=$fsync -c max_connections=300 \
                -c shared_buffers=64MB $extra" start >/dev/null; then
            # Listening on every address, the server starts when only some of them could be bound (the
            # port taken on IPv4, free on IPv6): then connections to 127.0.0.1 would be refused, or reach
            # whoever holds the port. Such a start is undone and another port tried.
            if ! tail -c +"$((logged + 1))" "$data/server.log" | grep -q 'could not bind'; then
                echo "$port"
                return 0
            fi
            as_server "$user" "$bin/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
                as_server "$user" "$bin/pg_ctl" -D "$data" -m immediate -w stop >/dev/null 2>&1 || true
        fi
    done
    cat "$data/server.log" >&2 || true
    return 1
}

start() {
    local standby= tls_name=
    while [ $# -gt 0 ]; do
        case "$1" in
        --standby) standby=${2:-} ;;
        --tls) tls_name=${2:?usage: test-postgres.sh start --tls NAME} ;;
        *) standby=invalid ;;
        esac
        shift $(($# > 1 ? 2 : 1))
    done
    if [ -n "$standby" ] && [ "$standby" != sync ] && [ "$standby" != async ]; then
        echo "usage: test-postgres.sh start [--tls NAME] [--standby sync|async]" >&2
        exit 2
    fi
    local bin user folder port password
    bin=$(bindir)
    user=$(server_user)
    folder=$(mktemp -d "${TMPDIR:-/tmp}/pellara-pg.XXXXXX")
    chmod 755 "$folder"
    mkdir -p "$folder/data" "$folder/run" "$folder/init"
    password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    (umask 077 && printf '%s\n' "$password" > "$folder/init/pw")
    chown -R "$user" "$folder/data" "$folder/run" "$folder/init" 2>/dev/null || true
    chmod 700 "$folder/data" "$folder/run" "$folder/init"

    as_server "$user" "$bin/initdb" -D "$folder/data" -U pellara --pwfile="$folder/init/pw" \
        --auth=scram-sha-256 --encoding=UTF8 --locale=C >"$folder/initdb.log" 2>&1 || {
        cat "$folder/initdb.log" >&2
        exit 1
    }
    rm -rf "$folder/init"

    local listen=127.0.0.1 tls_options= pass_host=127.0.0.1
    if [ -n "$tls_name" ]; then
        make_certificates "$folder/tls" "$tls_name" "$user"
        listen='*'
        pass_host='*'
        tls_options="-c ssl=on -c ssl_cert_file=$folder/tls/server.crt -c ssl_key_file=$folder/tls/server.key"
        # Connections over the network from this computer's own addresses, with TLS, before the rest.
        { echo "hostssl all all samehost scram-sha-256"; cat "$folder/data/pg_hba.conf"; } >"$folder/hba.new"
        cat "$folder/hba.new" >"$folder/data/pg_hba.conf"
        rm -f "$folder/hba.new"
    fi

    # A synchronous primary waits, at every commit, until its standby (any standby: '*') has it on disk.
    local replication=
    [ "$standby" = sync ] && replication="-c synchronous_standby_names=* -c synchronous_commit=on"
    port=$(start_server "$user" "$folder/data" "$folder/run" "$listen" "$tls_options $replication") || exit 1

    (umask 077 && printf '%s:%s:*:pellara:%s\n' "$pass_host" "$port" "$password" > "$folder/pgpass")
    local tls_env=
    if [ -n "$tls_name" ]; then
        tls_env="export PELLARA_TEST_TLS_PORT=$port
export PELLARA_TEST_TLS_CA=$folder/tls/ca.crt
export PELLARA_TEST_TLS_OTHER_CA=$folder/tls/other-ca.crt"
    fi
    if [ -z "$standby" ]; then
        cat > "$folder/env" <<ENV
export PELLARA_TEST_PG_URI=postgresql://pellara@127.0.0.1:$port/postgres
export PGPASSFILE=$folder/pgpass
ENV
        [ -z "$tls_env" ] || echo "$tls_env" >> "$folder/env"
        echo "$folder"
        return 0
    fi

    # The standby: a base backup of the primary that streams from it (-R writes primary_conninfo and
    # standby.signal), with a password file of its own that only the server's user reads.
    local standby_port
    mkdir -p "$folder/standby" "$folder/standby-run" "$folder/replication"
    (umask 077 && printf '127.0.0.1:%s:*:pellara:%s\n' "$port" "$password" > "$folder/replication/pgpass")
    chown -R "$user" "$folder/standby" "$folder/standby-run" "$folder/replication" 2>/dev/null || true
    chmod 700 "$folder/standby" "$folder/standby-run" "$folder/replication"
    as_server "$user" env PGPASSFILE="$folder/replication/pgpass" "$bin/pg_basebackup" \
        -D "$folder/standby" -R -X stream -c fast -h 127.0.0.1 -p "$port" -U pellara \
        >"$folder/basebackup.log" 2>&1 || {
        cat "$folder/basebackup.log" >&2
        exit 1
    }
    rm -f "$folder/standby/server.log"
    standby_port=$(start_server "$user" "$folder/standby" "$folder/standby-run" "$listen" "$tls_options") || exit 1
    (umask 077 && printf '%s:%s:*:pellara:%s\n' "$pass_host" "$standby_port" "$password" >> "$folder/pgpass")
    # Returns once the primary lists the standby as streaming (and, when synchronous, as its sync standby).
    local state=
    for _ in $(seq 1 300); do
        state=$(PGPASSFILE="$folder/pgpass" "$bin/psql" -Atqw -h 127.0.0.1 -p "$port" -U pellara \
            -d postgres -c "SELECT state || ' ' || sync_state FROM pg_stat_replication" 2>/dev/null || true)
        case "$standby:$state" in
        "sync:streaming sync" | "async:streaming async") break ;;
        esac
        state=
        sleep 0.1
    done
    if [ -z "$state" ]; then
        echo "test-postgres: the standby did not start streaming" >&2
        cat "$folder/standby/server.log" >&2 || true
        exit 1
    fi
    cat > "$folder/env" <<ENV
export PELLARA_TEST_PG_URI='postgresql://pellara@127.0.0.1:$port,127.0.0.1:$standby_port/postgres?target_session_attrs=read-write'
export PELLARA_TEST_PG_PRIMARY_URI=postgresql://pellara@127.0.0.1:$port/postgres
export PELLARA_TEST_PG_STANDBY_URI=postgresql://pellara@127.0.0.1:$standby_port/postgres
export PGPASSFILE=$folder/pgpass
ENV
    [ -z "$tls_env" ] || echo "$tls_env" >> "$folder/env"
    echo "$folder"
}

# The pid of the postmaster of data folder $1 (empty when it does not run).
postmaster_pid() {
    local pid
    [ -f "$1/postmaster.pid" ] || return 0
    pid=$(head -n 1 "$1/postmaster.pid")
    if [ -n "$pid" ] && alive "$pid"; then
        echo "$pid"
    fi
}

# Ends the script with message $2 when $1 is empty.
require() {
    if [ -z "$1" ]; then
        echo "test-postgres: $2" >&2
        exit 1
    fi
}

# True while process $1 runs (a zombie does not).
alive() {
    local line
    { line=$(<"/proc/$1/stat"); } 2>/dev/null || return 1
    line=${line##*) }
    [ "${line:0:1}" != Z ]
}

# The processes whose parent is $1.
children_of() {
    local stat line ppid pid
    for stat in /proc/[0-9]*/stat; do
        { line=$(<"$stat"); } 2>/dev/null || continue
        # After "pid (command) " come the state and the parent's pid; the command may hold spaces.
        line=${line##*) }
        read -r _ ppid _ <<<"$line"
        if [ "$ppid" = "$1" ]; then
            pid=${stat#/proc/}
            echo "${pid%/stat}"
        fi
    done
}

kill_primary() {
    local folder=$1 pid children
    pid=$(postmaster_pid "$folder/data")
    require "$pid" "the primary does not run"
    # A stopped postmaster starts no new process while its children are listed; then all go at once.
    kill -STOP "$pid"
    children=$(children_of "$pid")
    # shellcheck disable=SC2086
    kill -KILL "$pid" $children 2>/dev/null || true
    echo "$EPOCHREALTIME"
    # Gone, or a zombie its new parent has not reaped yet.
    for _ in $(seq 1 100); do
        alive "$pid" || break
        sleep 0.02
    done
}

# Sends signal $2 to the primary's postmaster and every process it started.
signal_primary() {
    local folder=$1 signal=$2 pid
    pid=$(postmaster_pid "$folder/data")
    require "$pid" "the primary does not run"
    # When stopping, the postmaster first, so that it starts nothing new while its children are listed.
    [ "$signal" = STOP ] && kill -STOP "$pid"
    # shellcheck disable=SC2046
    kill "-$signal" $(children_of "$pid") 2>/dev/null || true
    [ "$signal" = CONT ] && kill -CONT "$pid"
    return 0
}

promote() {
    local folder=$1 bin user
    [ -d "$folder/standby" ] || {
        echo "test-postgres: $folder has no standby" >&2
        exit 1
    }
    bin=$(bindir)
    user=$(stat -c %U "$folder/standby")
    # -w: pg_ctl returns once the promotion is complete and the server accepts writes.
    as_server "$user" "$bin/pg_ctl" -D "$folder/standby" -w -t 60 promote >/dev/null
}

# The pid of the primary's WAL sender (one standby: one sender).
wal_sender_pid() {
    local pid
    pid=$(postmaster_pid "$1/data")
    [ -n "$pid" ] || return 0
    for child in $(children_of "$pid"); do
        if tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | grep -q 'walsender'; then
            echo "$child"
        fi
    done
}

signal_wal_sender() {
    local folder=$1 signal=$2 pids
    pids=$(wal_sender_pid "$folder")
    require "$pids" "the primary has no WAL sender"
    # shellcheck disable=SC2086
    kill "-$signal" $pids
}

stop() {
    local folder=$1 bin user data
    [ -d "$folder/data" ] || exit 0
    bin=$(bindir)
    for data in "$folder/standby" "$folder/data"; do
        [ -d "$data" ] || continue
        [ -n "$(postmaster_pid "$data")" ] || continue
        # A frozen server, or a held WAL sender, would keep the primary from shutting down.
        if [ "$data" = "$folder/data" ]; then
            (signal_primary "$folder" CONT) >/dev/null 2>&1 || true
        fi
        user=$(stat -c %U "$data")
        as_server "$user" "$bin/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
            as_server "$user" "$bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
    done
    rm -rf "$folder"
}

case "${1:-}" in
start) start "${@:2}" ;;
stop) stop "${2:?usage: test-postgres.sh stop FOLDER}" ;;
kill-primary) kill_primary "${2:?usage: test-postgres.sh kill-primary FOLDER}" ;;
promote) promote "${2:?usage: test-postgres.sh promote FOLDER}" ;;
freeze) signal_primary "${2:?usage: test-postgres.sh freeze FOLDER}" STOP ;;
thaw) signal_primary "${2:?usage: test-postgres.sh thaw FOLDER}" CONT ;;
hold-replication) signal_wal_sender "${2:?usage: test-postgres.sh hold-replication FOLDER}" STOP ;;
release-replication) signal_wal_sender "${2:?usage: test-postgres.sh release-replication FOLDER}" CONT ;;
*)
    echo "usage: test-postgres.sh start [--tls NAME] [--standby sync|async] | stop FOLDER | kill-primary FOLDER |" \
        "promote FOLDER | freeze FOLDER | thaw FOLDER | hold-replication FOLDER |" \
        "release-replication FOLDER" >&2
    exit 2
    ;;
esac
