#!/bin/sh
# The agent's control script, installed beside the daemon's program. One argument:
#   -selfstop     sends SIGTERM to the running daemon of this installation and waits for it to end
#   -selfstart    starts the daemon detached (its own session, standard streams on /dev/null)
#   -selfrestart  both, in that order
# Only processes that run the program beside this script count as the daemon, so another
# installation's daemon on the same machine is left alone.
#
# Where systemd runs the agent (its unit is installed and systemd is the service manager), the
# three go through systemctl, so that the service manager knows the daemon's state and restarts
# it by its unit's rules; otherwise the script starts and stops the program itself. Called from
# inside the service (the daemon's own restart, or its stop through this script while it waits
# for the script), the request is queued without waiting: systemd stops the daemon, which would
# otherwise be waiting on this script.
set -u
here=$(cd "$(dirname "$0")" && pwd)
program="$here/ZLNAgent"
unit=zln-agent.service
# How long -selfstop waits for the daemon to end, in tenths of a second.
wait_tenths=2000

# The process ids that run $program, other than this script's own.
daemon_pids() {
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = "$$" ] && continue
    name=""
    read -r name < "$dir/comm" 2>/dev/null || continue
    [ "$name" = "ZLNAgent" ] || continue
    running "$pid" || continue
    if [ "$(readlink "$dir/exe" 2>/dev/null)" = "$program" ]; then
      echo "$pid"
      continue
    fi
    # A program run through an interpreter names itself among the first arguments.
    if tr '\0' '\n' < "$dir/cmdline" 2>/dev/null | head -n 2 | grep -qxF "$program"; then
      echo "$pid"
    fi
  done
}

# Whether the process still runs: an ended process whose parent has not collected it yet (a
# zombie) has ended.
running() {
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != "Z" ] && [ "$state" != "X" ]
}

self_stop() {
  pids=$(daemon_pids)
  [ -n "$pids" ] || return 0
  for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
  tenths=0
  while [ "$tenths" -lt "$wait_tenths" ]; do
    alive=""
    for pid in $pids; do
      if running "$pid"; then alive="$alive $pid"; fi
    done
    [ -n "$alive" ] || return 0
    pids=$alive
    sleep 0.1
    tenths=$((tenths + 1))
  done
  echo "The agent did not end within $((wait_tenths / 10)) seconds of the stop request." >&2
  return 1
}

self_start() {
  if [ ! -x "$program" ]; then
    echo "The agent program $program cannot be run." >&2
    return 1
  fi
  setsid "$program" </dev/null >/dev/null 2>&1 &
  return 0
}

# Whether systemd is the service manager and the agent's unit is installed (its run-time folder
# under the system root, which a test sets).
under_systemd() {
  [ -d "${ZLN_ROOT:-}/run/systemd/system" ] || return 1
  command -v systemctl >/dev/null 2>&1 || return 1
  [ "$(systemctl show --property=LoadState --value "$unit" 2>/dev/null)" = "loaded" ]
}

# Whether this script runs inside the agent's service (a child of the daemon, or the daemon's own
# process replaced by this script).
inside_service() {
  grep -q "/$unit\$" /proc/$$/cgroup 2>/dev/null
}

through_systemd() {
  if inside_service; then
    systemctl --no-block "$1" "$unit"
  else
    systemctl "$1" "$unit"
  fi
}

case "${1:-}" in
  -selfstop | -selfstart | -selfrestart)
    if under_systemd; then
      case "$1" in
        -selfstop) through_systemd stop ;;
        -selfstart) through_systemd start ;;
        -selfrestart) through_systemd restart ;;
      esac
      exit $?
    fi
    case "$1" in
      -selfstop) self_stop ;;
      -selfstart) self_start ;;
      -selfrestart) self_stop && self_start ;;
    esac
    ;;
  *)
    echo "usage: $0 -selfstop | -selfstart | -selfrestart" >&2
    exit 2
    ;;
esac
