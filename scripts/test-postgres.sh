#!/usr/bin/env bash
# A private PostgreSQL server for the tests: a temporary folder, loopback only, a free port, its unix
# socket inside the folder, run by an unprivileged user, SCRAM authentication with a random password kept
# in a 0600 password file (PGPASSFILE).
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
#        scripts/test-postgres.sh stop FOLDER  stops that server and removes its folder
# PELLARA_TEST_PG_FSYNC=on starts it with fsync (for benchmarks); the tests run without it.
set -euo pipefail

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

# A random high port; a port someone else holds makes the start fail, and start() tries another.
free_port() {
    echo $((20000 + RANDOM % 40000))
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

start() {
    local bin user folder port password tls_name=
    if [ "${1:-}" = --tls ]; then
        tls_name=${2:?usage: test-postgres.sh start --tls NAME}
    fi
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

    local listen=127.0.0.1 tls_options=
    if [ -n "$tls_name" ]; then
        make_certificates "$folder/tls" "$tls_name" "$user"
        listen='*'
        tls_options="-c ssl=on -c ssl_cert_file=$folder/tls/server.crt -c ssl_key_file=$folder/tls/server.key"
        # Connections over the network from this computer's own addresses, with TLS, before the rest.
        { echo "hostssl all all samehost scram-sha-256"; cat "$folder/data/pg_hba.conf"; } >"$folder/hba.new"
        cat "$folder/hba.new" >"$folder/data/pg_hba.conf"
        rm -f "$folder/hba.new"
    fi

    local fsync=${PELLARA_TEST_PG_FSYNC:-off}
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        if as_server "$user" "$bin/pg_ctl" -D "$folder/data" -l "$folder/data/server.log" -w -t 60 \
            -o "-c listen_addresses=$listen -c port=$port -c unix_socket_directories=$folder/run \
                -c fsync=$fsync -c full_page_writes=$fsync -c max_connections=300 \
                -c shared_buffers=64MB $tls_options" start >/dev/null; then
            break
        fi
        port=
    done
    if [ -z "$port" ]; then
        cat "$folder/data/server.log" >&2 || true
        exit 1
    fi

    if [ -n "$tls_name" ]; then
        (umask 077 && printf '*:%s:*:pellara:%s\n' "$port" "$password" > "$folder/pgpass")
    else
        (umask 077 && printf '127.0.0.1:%s:*:pellara:%s\n' "$port" "$password" > "$folder/pgpass")
    fi
    cat > "$folder/env" <<ENV
export PELLARA_TEST_PG_URI=postgresql://pellara@127.0.0.1:$port/postgres
export PGPASSFILE=$folder/pgpass
ENV
    if [ -n "$tls_name" ]; then
        cat >> "$folder/env" <<ENV
export PELLARA_TEST_TLS_PORT=$port
export PELLARA_TEST_TLS_CA=$folder/tls/ca.crt
export PELLARA_TEST_TLS_OTHER_CA=$folder/tls/other-ca.crt
ENV
    fi
    echo "$folder"
}

stop() {
    local folder=$1 bin user
    [ -d "$folder/data" ] || exit 0
    bin=$(bindir)
    user=$(stat -c %U "$folder/data")
    as_server "$user" "$bin/pg_ctl" -D "$folder/data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
        as_server "$user" "$bin/pg_ctl" -D "$folder/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$folder"
}

case "${1:-}" in
start) start "${@:2}" ;;
stop) stop "${2:?usage: test-postgres.sh stop FOLDER}" ;;
*)
    echo "usage: test-postgres.sh start | stop FOLDER" >&2
    exit 2
    ;;
esac
