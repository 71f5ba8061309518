#!/usr/bin/env bash
# Client files served by our HTTP server against nginx serving the same folder,
# side by side: wrk with 64 connections for a 1 KiB and a 1 MiB file on each,
# while the server's frame loop runs beside its HTTP server and reports how long
# its frames took under that load. Needs wrk and nginx (scripts/setup bench).
#
#   bench/web/run.sh [BIN_DIR] [SECONDS]     (default: build/bin, 10 s per run)
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/bin}
seconds=${2:-10}
probe=$bin/web_frame_probe
nginx=${NGINX:-/usr/sbin/nginx}

[[ -x $probe ]] || { echo "run.sh: no $probe (build the web_frame_probe target)" >&2; exit 1; }
command -v wrk > /dev/null || { echo "run.sh: wrk not found (scripts/setup bench)" >&2; exit 1; }
[[ -x $nginx ]] || { echo "run.sh: nginx not found (scripts/setup bench)" >&2; exit 1; }

work=$(mktemp -d)
probe_pid=""
nginx_started=""
cleanup() {
  [[ -n $probe_pid ]] && kill "$probe_pid" 2> /dev/null
  [[ -n $nginx_started ]] && "$nginx" -c "$work/nginx.conf" -p "$work" -s stop 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/htdocs" "$work/logs"
# nginx's worker may run as another user: the folder must be readable to all.
chmod 755 "$work"
head -c 1024 /dev/urandom > "$work/htdocs/1k.bin"
head -c $((1024 * 1024)) /dev/urandom > "$work/htdocs/1m.bin"

# nginx as it would serve such a folder: one worker (our server has one I/O thread), sendfile, keep-alive.
# A port nobody answers on (a busy machine may have other servers up).
nginx_port=""
for _ in $(seq 50); do
  candidate=$((20000 + RANDOM % 20000))
  if ! (exec 3<> "/dev/tcp/127.0.0.1/$candidate") 2> /dev/null; then
    nginx_port=$candidate
    break
  fi
done
[[ -n $nginx_port ]] || { echo "run.sh: no free port for nginx" >&2; exit 1; }
cat > "$work/nginx.conf" << CONF
worker_processes 1;
daemon on;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/htdocs;
  }
}
CONF
"$nginx" -c "$work/nginx.conf" -p "$work" || { echo "run.sh: nginx did not start" >&2; exit 1; }
nginx_started=1

# The probe runs frames for the whole of our server's runs (two wrk runs and a margin).
"$probe" "$work" $((2 * seconds + 6)) > "$work/probe.out" 2>&1 &
probe_pid=$!
for _ in $(seq 100); do
  grep -q "http port" "$work/probe.out" 2> /dev/null && break
  sleep 0.1
done
ours_port=$(sed -n 's/^http port \([0-9]*\).*/\1/p' "$work/probe.out")
[[ -n $ours_port ]] || { echo "run.sh: the probe did not start:" >&2; cat "$work/probe.out" >&2; exit 1; }

# check PORT: both files come back whole from that server.
check() {
  local got
  for file in 1k.bin:1024 1m.bin:1048576; do
    got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$1/${file%%:*}")
    [[ $got == "200 ${file##*:}" ]] || { echo "run.sh: port $1 answered ${file%%:*} with $got" >&2; exit 1; }
  done
}

# rps PORT FILE: requests per second wrk reached; every answer must have been a success.
rps() {
  local out
  out=$(wrk -t2 -c64 -d"${seconds}s" "http://127.0.0.1:$1/$2")
  if grep -q "Non-2xx" <<< "$out"; then
    echo "run.sh: failed answers from port $1:" >&2
    echo "$out" >&2
    exit 1
  fi
  sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<< "$out"
}

check "$ours_port"
check "$nginx_port"

# Latency of one request to an idle server, from the request sent to the first byte back
# (min and median of 20): nothing may wait for a poll interval.
idle() {
  for _ in $(seq 20); do
    curl -s -o /dev/null -w '%{time_pretransfer} %{time_starttransfer}\n' "http://127.0.0.1:$1/1k.bin"
  done | awk '{ print ($2 - $1) * 1000 }' | sort -n |
    awk '{ t[NR] = $1 } END { printf "min %.2f ms, median %.2f ms", t[1], t[int((NR + 1) / 2)] }'
}
ours_idle=$(idle "$ours_port")
nginx_idle=$(idle "$nginx_port")

ours_1k=$(rps "$ours_port" 1k.bin)
ours_1m=$(rps "$ours_port" 1m.bin)
wait "$probe_pid"
probe_pid=""
frames=$(grep '^frames' "$work/probe.out")
nginx_1k=$(rps "$nginx_port" 1k.bin)
nginx_1m=$(rps "$nginx_port" 1m.bin)

for value in "$ours_1k" "$ours_1m" "$nginx_1k" "$nginx_1m"; do
  [[ -n $value ]] || { echo "run.sh: a run failed (see above)" >&2; exit 1; }
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-8s %14s %14s %8s\n' file ours/s nginx/s ratio
printf '%-8s %14s %14s %8s\n' 1KiB "$ours_1k" "$nginx_1k" "$(ratio "$ours_1k" "$nginx_1k")"
printf '%-8s %14s %14s %8s\n' 1MiB "$ours_1m" "$nginx_1m" "$(ratio "$ours_1m" "$nginx_1m")"
echo "one request to an idle server: ours $ours_idle; nginx $nginx_idle"
echo "game frames while wrk ran: $frames"
