#!/usr/bin/env bash
# Counting 100,000 open connections: 50,000 loopback pairs over four listening ports, held by one
# helper in a network namespace of its own. yoq's 'number of sockets of network' (every process's
# descriptors joined to the kernel's tables) beside 'ss -tanp | wc -l', which does the same join,
# with 'ss -tan | wc -l' (no owners) reported for scale. Five passes of each, in turn; the
# figures are wall times less yoq's start-up (a question file of one 'true' timed alike), and
# yoq's peak resident size beside the one of a namespace without the connections. The goal:
# within twice the time of 'ss -tanp'. Needs the superuser (the namespace, and the descriptors
# of every process).
#
#   bash bench/SocketCountBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=$(realpath "${1:-build/release/QueryTool/yoq}")
[ -x "$yoq" ] || { echo "SocketCountBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "SocketCountBench: run it as the superuser" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
# The root's process folder is the kernel's, seen from the namespace of whoever reads it.
ln -s /proc "$work/root/proc"
echo "Q: true" > "$work/empty.yoq"
echo "Q: number of sockets of network" > "$work/count.yoq"

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
work=$1 yoq=$2 pairs=$3
ip link set lo up
# Descriptors per process are capped by the hard limit, so the pairs are shared among helpers
# that each hold both ends of theirs; the four listeners are made once and inherited.
ulimit -n "$(ulimit -Hn)"
python3 - "$pairs" "$work/ready" <<'PY' &
import os, resource, signal, socket, sys, time
pairs, ready = int(sys.argv[1]), sys.argv[2]
per = max(1, (resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 64) // 2)
listeners = []
for port in range(4000, 4004):
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port)); s.listen(4096); listeners.append(s)
children = []
for first in range(0, pairs, per):
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        held = []
        for i in range(first, min(pairs, first + per)):
            c = socket.socket(); c.connect(("127.0.0.1", 4000 + i % 4))
            a, _ = listeners[i % 4].accept(); held += [c, a]
        os.write(w, b"x"); time.sleep(3600); os._exit(0)
    os.close(w); children.append((pid, r))
for pid, r in children:
    os.read(r, 1)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
open(ready, "w").close()
try:
    time.sleep(3600)
finally:
    for pid, _ in children: os.kill(pid, 9)
PY
helper=$!
while [ ! -e "$work/ready" ]; do sleep 0.2; kill -0 $helper; done
now() { date +%s%N; }
answer() { ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 "$yoq" "$1" -o "$work/answers.yoq" >/dev/null 2>&1; sed -n 's/^A: //p' "$work/answers.yoq"; }
timed() { local start=$(now); local got; got=$("$@"); echo "$(( $(now) - start )) $got"; }
start=0 count=0 ssp=0 ss=0
for pass in 1 2 3 4 5; do
  read -r t _ < <(timed answer "$work/empty.yoq"); start=$((start + t))
  read -r t n < <(timed answer "$work/count.yoq"); count=$((count + t)); yoq_n=$n
  read -r t n < <(timed bash -c 'ss -tanp | wc -l'); ssp=$((ssp + t)); ssp_n=$n
  read -r t n < <(timed bash -c 'ss -tan | wc -l'); ss=$((ss + t)); ss_n=$n
done
rss=$(ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 /usr/bin/time -f %M "$yoq" "$work/count.yoq" -o "$work/answers.yoq" 2>&1 >/dev/null | tail -1)
kill $helper; wait $helper 2>/dev/null || true
empty_rss=$(ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 /usr/bin/time -f %M "$yoq" "$work/count.yoq" -o "$work/answers.yoq" 2>&1 >/dev/null | tail -1)
ms() { echo "scale=1; $1 / 5000000" | bc; }
echo "sockets: yoq $yoq_n, ss -tanp $ssp_n lines, ss -tan $ss_n lines"
echo "yoq 'number of sockets of network': $(ms $((count - start))) ms (start-up $(ms $start) ms left out)"
echo "ss -tanp | wc -l: $(ms $ssp) ms; ss -tan | wc -l: $(ms $ss) ms"
echo "ratio to ss -tanp: $(echo "scale=2; ($count - $start) / $ssp" | bc) (goal: 2 or less)"
echo "yoq peak RSS: $rss kB with the connections, $empty_rss kB without"
INSIDE
unshare -n bash "$work/inside.sh" "$work" "$yoq" "${PAIRS:-50000}"
