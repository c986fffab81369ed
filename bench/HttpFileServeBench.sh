#!/usr/bin/env bash
# Serving files to peers: the agent's HTTP server (a small host of it, one I/O thread, plain and
# TLS with the stand-in relay's test chain) beside nginx (nginx-light, one worker, defaults) on
# the same folder, each loaded in turn by wrk (one thread, 50 connections, 10 s). The servers are
# pinned to one core and wrk to two others; one round unless asked for more. Prints requests
# (or bytes) per second of both and the ratio ours / nginx (higher is better). Aims: a 1 KiB
# file with keep-alive, over TLS and plain, at least 1.0 of nginx's requests per second; a
# 100 MiB file over TLS at least 1.2 of its throughput and plain at least 1.6 (the ratios of one
# run before the small-file work). Both servers copy a file through buffers of their own (nginx's
# defaults leave sendfile off). On 100 MiB files the one wrk thread is near its own limit: it
# receives about 2.0-2.2 GB/s plain and 1.0 GB/s over TLS from nginx with four workers on four
# cores, so those ratios are bounded by what the client can take, not by the servers.
#
#   bash bench/HttpFileServeBench.sh [--install] [HOST]
#
# HOST defaults to build/release/bench/HttpFileServeHost (ninja -C build/release
# HttpFileServeHost, with -DZLN_BUILD_BENCHMARKS=ON). Only --install installs Debian's
# nginx-light and wrk (needs root); without them the script says so and skips the comparison.
# HTTP_FILE_SERVE_SERVER_CORE and HTTP_FILE_SERVE_WRK_CORES choose other cores (1 and 2,3) on a
# machine whose first cores are busy; HTTP_FILE_SERVE_ROUNDS (1) measures every case that many
# times on both servers in turn and prints the medians and each round's ratio, with wrk runs of
# HTTP_FILE_SERVE_SECONDS (10). HTTP_FILE_SERVE_EARLIER_HOST names the host of an earlier build
# (built the same way from an older commit): it is measured in the same rounds, in turn with the
# other two, and its figures and the ratio ours / earlier are printed too.
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
if [ "${1:-}" = --install ]; then
  install=1
  shift
fi
host=${1:-build/release/bench/HttpFileServeHost}
[ -x "$host" ] || { echo "HttpFileServeBench: no host at $host (build it: ninja -C build/release HttpFileServeHost)" >&2; exit 2; }

if [ "$install" = 1 ] && { ! command -v nginx >/dev/null 2>&1 || ! command -v wrk >/dev/null 2>&1; }; then
  [ "$(id -u)" -eq 0 ] || { echo "HttpFileServeBench: installing nginx-light and wrk needs root" >&2; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nginx-light wrk >&2
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$nginx_bin" ] || ! command -v wrk >/dev/null 2>&1; then
  echo "HttpFileServeBench: nginx (nginx-light) or wrk is missing; run with --install to compare. Skipped."
  exit 0
fi

cores=$(nproc)
[ "$cores" -ge 3 ] || { echo "HttpFileServeBench: needs three cores to pin server and wrk apart" >&2; exit 2; }
rounds=${HTTP_FILE_SERVE_ROUNDS:-1}
seconds=${HTTP_FILE_SERVE_SECONDS:-10}
server_core=${HTTP_FILE_SERVE_SERVER_CORE:-1}
wrk_cores=${HTTP_FILE_SERVE_WRK_CORES:-2,3}

work=$(mktemp -d)
# nginx's worker runs as another user: the folder must be readable by it.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/nginx"
head -c 1024 /dev/urandom > "$work/root/small"
head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/root/large"

port=$((20000 + RANDOM % 20000))
nginx_port=$((port + 2))

# Ours: plain on $port, TLS on $port + 1.
taskset -c "$server_core" "$host" "$work/root" "$port" "$work/cert.pem" "$work/key.pem" > "$work/host.out" 2>&1 &
pids+=($!)
host_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/host.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/host.out" || { echo "HttpFileServeBench: the host did not start:"; cat "$work/host.out"; exit 1; }

# An earlier build's host, plain on $port + 4 and TLS on $port + 5, when one is named.
earlier=${HTTP_FILE_SERVE_EARLIER_HOST:-}
servers=(ours nginx)
if [ -n "$earlier" ]; then
  [ -x "$earlier" ] || { echo "HttpFileServeBench: no earlier host at $earlier" >&2; exit 2; }
  taskset -c "$server_core" "$earlier" "$work/root" $((port + 4)) "$work/cert-earlier.pem" "$work/key-earlier.pem" \
    > "$work/earlier.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q ready "$work/earlier.out" 2>/dev/null && break; sleep 0.1; done
  grep -q ready "$work/earlier.out" || { echo "HttpFileServeBench: the earlier host did not start:"; cat "$work/earlier.out"; exit 1; }
  servers=(ours earlier nginx)
fi

cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    listen 127.0.0.1:$((nginx_port + 1)) ssl;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    root $work/root;
  }
}
CONF

# Requests per second and bytes per second of one wrk run.
measure() {
  local url=$1 out
  out=$(taskset -c "$wrk_cores" wrk -t1 -c50 -d"${seconds}s" "$url" 2>&1)
  if echo "$out" | grep -q "Non-2xx"; then
    echo "HttpFileServeBench: $url answered errors: $(echo "$out" | grep Non-2xx)" >&2
  fi
  local rps bps
  rps=$(echo "$out" | awk '/^Requests\/sec:/ {print $2}')
  bps=$(echo "$out" | awk '/^Transfer\/sec:/ {v=$2; u=substr(v, length(v)-1); n=substr(v, 1, length(v)-2);
        if (u=="KB") n*=1024; else if (u=="MB") n*=1048576; else if (u=="GB") n*=1073741824; else n=v+0; print n}')
  echo "${rps:-0} ${bps:-0}"
}

# Both servers run side by side on the same core (the one not being loaded is idle), and each
# case is measured in turn on ours and on nginx, round after round, so that a change in the
# machine's other load falls on both alike. A case's figure is its median over the rounds.
taskset -c "$server_core" "$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" > "$work/nginx.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
sleep 0.5

cases=("small https /small 1" "small_plain http /small 1" "large https /large 2" "large_plain http /large 2")
declare -A figures
for round in $(seq 1 "$rounds"); do
  for c in "${cases[@]}"; do
    read -r name scheme path field <<< "$c"
    for server in "${servers[@]}"; do
      p=$port
      [ "$server" = nginx ] && p=$nginx_port
      [ "$server" = earlier ] && p=$((port + 4))
      [ "$scheme" = https ] && p=$((p + 1))
      figure=$(measure "$scheme://127.0.0.1:$p$path" | cut -d' ' -f"$field")
      figures[$name.$server]="${figures[$name.$server]:-} $figure"
    done
  done
done

median() { tr ' ' '\n' | awk 'NF' | sort -g | awk '{v[NR]=$1} END {if (NR == 0) print 0; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2] + v[NR/2+1]) / 2}'; }

report() {
  local name=$1 aim=$2 key=$3
  local a b
  a=$(echo "${figures[$key.ours]}" | median)
  b=$(echo "${figures[$key.nginx]}" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v aim="$aim" -v oa="${figures[$key.ours]}" -v ob="${figures[$key.nginx]}" -v r="$rounds" \
    'BEGIN { q = (b > 0) ? a / b : 0; printf "%-34s ours %14.0f  nginx %14.0f  ratio %.2f (aim %s)\n", n, a, b, q, aim
             if (r > 1) {
               na = split(oa, xa, " "); nb = split(ob, xb, " "); line = ""
               for (i = 1; i <= na && i <= nb; ++i) line = line sprintf(" %.2f", (xb[i] > 0) ? xa[i] / xb[i] : 0)
               printf "%-34s   ratio of each round:%s\n", "", line } }'
}
# Ours against the earlier build, when one ran.
report_earlier() {
  local name=$1 key=$2
  [ -n "$earlier" ] || return 0
  local a b
  a=$(echo "${figures[$key.ours]}" | median)
  b=$(echo "${figures[$key.earlier]}" | median)
  awk -v n="$name" -v a="$a" -v b="$b" -v oa="${figures[$key.ours]}" -v ob="${figures[$key.earlier]}" \
    'BEGIN { q = (b > 0) ? a / b : 0; printf "%-34s   earlier build %14.0f  ours / earlier %.2f; each round:", n, b, q
             na = split(oa, xa, " "); nb = split(ob, xb, " ")
             for (i = 1; i <= na && i <= nb; ++i) printf " %.2f", (xb[i] > 0) ? xa[i] / xb[i] : 0
             printf "\n" }'
}
report "1 KiB, keep-alive, TLS (req/s)" 1.0 small
report "1 KiB, keep-alive, plain (req/s)" 1.0 small_plain
report "100 MiB, TLS (bytes/s)" 1.2 large
report "100 MiB, plain (bytes/s)" 1.6 large_plain
report_earlier "1 KiB, keep-alive, TLS (req/s)" small
report_earlier "1 KiB, keep-alive, plain (req/s)" small_plain
report_earlier "100 MiB, TLS (bytes/s)" large
report_earlier "100 MiB, plain (bytes/s)" large_plain
