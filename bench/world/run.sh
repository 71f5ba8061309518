#!/bin/sh
# The world benchmark: starts a server (the game server or the minimal relay),
# runs the load bots against it for a fixed time, and prints the bots' report
# with the server process's CPU time per relayed sync record.
#
#   bench/world/run.sh [server|minrelay] [SECONDS] [loadbots options...]
#
# The binaries come from $LUMEN_BIN (default build/release/bin, else build/bin);
# $MINRELAY_OPTIONS go to the relay (--no-compress shows what range coding costs).
# The game server runs from a folder of its own with the loadbots resource,
# which spawns each bot as it joins and, with $ELEMENTS set, places that many
# elements over a square of $AREA metres (default 4000) in $DIMENSIONS
# dimensions (default 1). For the game server the report ends with its frame
# work (p50, p99, max) from the moment all bots are in to a second before they
# leave, from its frametime command.
# $PIN=1 runs the server on the first core and the bots on the others, so the
# bots' own work does not take the server's time.
set -eu

KIND=${1:-minrelay}
RUN_SECONDS=${2:-20}
[ $# -ge 1 ] && shift
[ $# -ge 1 ] && shift
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=${LUMEN_BIN:-}
if [ -z "$BIN" ]; then
    BIN="$ROOT/build/release/bin"
    [ -x "$BIN/loadbots" ] || BIN="$ROOT/build/bin"
fi
for tool in loadbots minrelay server; do
    [ -x "$BIN/$tool" ] || { echo "run.sh: $BIN/$tool is missing (build the tools first)" >&2; exit 1; }
done

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
    if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
        kill -INT "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# The bots' --no-spawn also tells the minimal relay not to hand out player ids.
RELAY_SPAWN=
for option in "$@"; do
    [ "$option" = "--no-spawn" ] && RELAY_SPAWN=--no-spawn
done

SERVER_CPUS=
BOT_CPUS=
if [ "${PIN:-0}" = 1 ] && [ "$(nproc)" -ge 2 ]; then
    SERVER_CPUS="taskset -c 0"
    BOT_CPUS="taskset -c 1-$(($(nproc) - 1))"
fi

case "$KIND" in
minrelay)
    # shellcheck disable=SC2086 # word splitting of the extra options is wanted
    $SERVER_CPUS "$BIN/minrelay" --port 0 $RELAY_SPAWN ${MINRELAY_OPTIONS:-} >"$WORK/server.log" 2>&1 &
    SERVER_PID=$!
    PORT_PATTERN='minrelay listening on port \([0-9]*\).*'
    ;;
server)
    cp "$BIN/server" "$WORK/server"
    mkdir -p "$WORK/resources"
    cp -r "$ROOT/tools/loadbots/resource" "$WORK/resources/loadbots"
    cat >"$WORK/server.xml" <<XML
<config>
<cvar name="loadbots_elements" value="${ELEMENTS:-0}"/>
<cvar name="loadbots_dimensions" value="${DIMENSIONS:-1}"/>
<cvar name="loadbots_area" value="${AREA:-4000}"/>
<maxplayers>127</maxplayers>
<maxconnectionsperaddress>4095</maxconnectionsperaddress>
<httpserver>false</httpserver>
<serverquery>false</serverquery>
<logpath>$WORK</logpath>
<resources><resource src="loadbots"/></resources>
</config>
XML
    # The console is a pipe this script types frametime into.
    mkfifo "$WORK/console"
    (cd "$WORK" && exec $SERVER_CPUS ./server -port 0) <"$WORK/console" >"$WORK/server.log" 2>&1 &
    SERVER_PID=$!
    exec 3>"$WORK/console"
    PORT_PATTERN='.*listening on port \([0-9]*\).*'
    ;;
*)
    echo "usage: bench/world/run.sh [server|minrelay] [SECONDS] [loadbots options...]" >&2
    exit 2
    ;;
esac

PORT=
for _ in $(seq 100); do
    PORT=$(sed -n "s/$PORT_PATTERN/\1/p" "$WORK/server.log" | head -n 1)
    [ -n "$PORT" ] && break
    sleep 0.1
done
[ -n "$PORT" ] || { echo "run.sh: the $KIND did not start:" >&2; cat "$WORK/server.log" >&2; exit 1; }

cpu_ticks() { awk '{print $14 + $15}' "/proc/$SERVER_PID/stat"; }
START_TICKS=$(cpu_ticks)
START_NS=$(date +%s%N)
# shellcheck disable=SC2086 # BOT_CPUS is a command and its options
$BOT_CPUS "$BIN/loadbots" --port "$PORT" --seconds "$RUN_SECONDS" "$@" >"$WORK/bots.txt" 2>"$WORK/bots.err" &
BOTS_PID=$!
if [ "$KIND" = server ]; then
    # Frame work counts from the moment every bot is in.
    while kill -0 "$BOTS_PID" 2>/dev/null && ! grep -q "bots spawned\|bots joined" "$WORK/bots.err"; do
        sleep 0.1
    done
    echo frametime >&3
    # ... to a second before they stop: their leaving (127 disconnects at once) is not the steady state.
    if [ "$RUN_SECONDS" -ge 2 ]; then
        sleep $((RUN_SECONDS - 1))
        echo frametime >&3
    fi
fi
wait "$BOTS_PID" || true
END_TICKS=$(cpu_ticks)
END_NS=$(date +%s%N)

cat "$WORK/bots.err" >&2
cat "$WORK/bots.txt"
# The server colours its console lines; the report is plain text.
plain() { sed 's/\x1b\[[0-9;]*m//g' "$@"; }
plain "$WORK/server.log" | grep -m1 "loadbots: placed" || true
if [ "$KIND" = server ]; then
    for _ in $(seq 50); do
        [ "$(grep -c "Frame work over" "$WORK/server.log")" -ge 2 ] && break
        sleep 0.1
    done
    plain "$WORK/server.log" | sed -n 's/.*\(Frame work over .*\)/SERVER \1/p' | tail -n 1
fi
RELAYED=$(sed -n 's/^TOTAL .* relayed=\([0-9]*\) .*/\1/p' "$WORK/bots.txt")
awk -v kind="$KIND" -v ticks=$((END_TICKS - START_TICKS)) -v hz="$(getconf CLK_TCK)" \
    -v ns=$((END_NS - START_NS)) -v relayed="${RELAYED:-0}" 'BEGIN {
    cpu = ticks / hz; wall = ns / 1e9;
    printf "SERVER %s cpu_s=%.2f wall_s=%.2f cpu_share=%.1f%%", kind, cpu, wall, 100 * cpu / wall;
    if (relayed > 0) printf " cpu_us_per_relayed_record=%.2f\n", cpu * 1e6 / relayed;
    else printf " cpu_us_per_relayed_record=n/a (nothing relayed)\n";
}'
