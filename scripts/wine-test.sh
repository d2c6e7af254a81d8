#!/usr/bin/env bash
# wine-test.sh LIMIT COMMAND [ARG...]: runs one CTest entry that starts
# Windows programs, for at most LIMIT seconds, and then ends every Windows
# process that the entry started and left behind.
#
# A test that fails or hangs may leave a launcher, a front end or a cleanup
# script running, with their windows on the tree's one Wine desktop; the
# next launcher would give way to such a window, and the next tests would
# fail for it. So the command runs with VARDECK_WINE_TEST_MARK set to a name
# of its own, which Wine passes on to every Windows process it starts (and
# those to theirs); when the command has ended, or has been ended at LIMIT,
# every process that carries the mark is killed, except the Wine desktop and
# services, which a first window may have started and the next tests share.
# LIMIT lies below the entry's CTest TIMEOUT, so that this end comes before
# CTest's: should CTest kill the entry anyway, a watcher started here ends
# the marked processes once this script is gone.
#
# The exit code is the command's; 124 when it did not end within LIMIT.
set -uo pipefail
limit=${1:?usage: wine-test.sh LIMIT COMMAND [ARG...]}
shift
[ $# -gt 0 ] || { echo "usage: wine-test.sh LIMIT COMMAND [ARG...]" >&2; exit 2; }

# marked_processes MARK: the process ids whose environment holds the mark,
# but for the Wine desktop and services that later tests share.
marked_processes() {
  local entry pid first
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    grep -qzx "VARDECK_WINE_TEST_MARK=$1" "$entry/environ" 2>/dev/null || continue
    first=
    IFS= read -r -d '' first <"$entry/cmdline" 2>/dev/null || true
    case "${first,,}" in
      *\\explorer.exe | *\\services.exe | *\\winedevice.exe | *\\plugplay.exe | \
        *\\svchost.exe | *\\rpcss.exe | *wineserver*) continue ;;
    esac
    echo "$pid"
  done
}

# end_marked MARK: kills the marked processes, again until none is left
# (a dying process's parent may just have started another).
end_marked() {
  local round pids pid ended=()
  for round in 1 2 3 4 5; do
    pids=$(marked_processes "$1")
    [ -n "$pids" ] || break
    for pid in $pids; do
      ended+=("$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)")
      kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
      while [ -d "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; do
        sleep 0.05
      done
    done
  done
  if [ ${#ended[@]} -gt 0 ]; then
    echo "wine-test.sh: ended ${#ended[@]} Windows process(es) the test left running:" >&2
    printf '  %s\n' "${ended[@]}" >&2
  fi
}

if [ "$1" = --end-marked ]; then
  # The watcher: once the entry's script has gone, however it ended.
  tail --pid="$3" -f /dev/null
  end_marked "$2" 2>/dev/null
  exit 0
fi

mark="$(basename "$1")-$$-$(date +%s%N)"
setsid bash "$0" 0 --end-marked "$mark" "$$" </dev/null >/dev/null 2>&1 &
rc=0
VARDECK_WINE_TEST_MARK=$mark timeout --kill-after=10 "$limit" "$@" || rc=$?
if [ $rc -eq 124 ]; then
  echo "wine-test.sh: the test did not end within $limit s; it was ended" >&2
fi
end_marked "$mark"
exit $rc
