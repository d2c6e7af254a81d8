#!/usr/bin/env bash
# final-wait-cpu.sh LAUNCHER CLOSER: the launcher's processor time during its
# final wait. Starts LAUNCHER (VardeckSetup.exe) through the command
# interpreter, as a user would, with a temporary folder of its own; once the
# front end has written its report (the hand-off is done) it reads the
# launcher's own user and system times from /proc until the process ends,
# then closes the front end with CLOSER, whose cleanup must leave the
# temporary folder empty. Started this way the splash does not end on the
# hand-off under Wine, so the final wait runs until the splash is closed:
# its whole 5000 ms on a display without a window manager, about 1.2 s on
# the harness's (the window manager withdraws the splash at once); a wait
# that sleeps uses next to no processor time in it, one that polls about a
# third of it (0.4 s of the 1.2 s, above the limit below). It also prints
# how long the launcher lived after the front end had written its report
# (for the record only: timings are not asserted).
set -euo pipefail
launcher=${1:?usage: final-wait-cpu.sh LAUNCHER CLOSER}
closer=${2:?usage: final-wait-cpu.sh LAUNCHER CLOSER}
wine_dir=${VARDECK_WINE_DIR:?}
source_dir=${VARDECK_SOURCE_DIR:?}
limit_ticks=30  # 0.3 s at USER_HZ 100

run_dir=$(mktemp -d "$wine_dir/final-wait.XXXXXX")
trap 'rm -rf "$run_dir"' EXIT
mkdir "$run_dir/temp"
windows_path() { echo "Z:${1//\//\\}"; }
temp_windows=$(windows_path "$run_dir/temp")

# A copy of its own names the launcher's process unmistakably in /proc.
cp "$launcher" "$run_dir/VardeckSetup.exe"
launcher_windows=$(windows_path "$run_dir/VardeckSetup.exe")
"$source_dir/scripts/wine-start-launcher.sh" "$wine_dir" "$run_dir/VardeckSetup.exe" \
  "$run_dir/temp" "$run_dir/report.txt" </dev/null >/dev/null 2>&1 &
starter=$!
# The waits below end with what they wait for; their deadlines only bound a
# launcher that never gets there, and lie within the entry's TIMEOUT. The
# search reads each command line with the shell's own read, so that one
# round over /proc stays short however many processes the machine runs.
pid=
deadline=$((SECONDS + 60))
while [ -z "$pid" ] && [ $SECONDS -lt $deadline ]; do
  for candidate in /proc/[0-9]*; do
    # The program's own name first (the interpreter's line names it too).
    first=
    IFS= read -r -d '' first <"$candidate/cmdline" 2>/dev/null || true
    first=${first%"${first##*[! ]}"}
    if [ "$first" = "$launcher_windows" ]; then
      pid=${candidate#/proc/}
      break
    fi
  done
  [ -n "$pid" ] || sleep 0.05
done
wait "$starter" || true
[ -n "$pid" ] || { echo "the launcher did not start" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null; }
ms_now() { date +%s%3N; }
at_hand_off=
report_ms=
own_folder=yes
run_folder=
last=0
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
  [ -d "/proc/$pid" ] || break
  now=$(ticks) && [ -n "$now" ] && last=$now
  if [ -z "$at_hand_off" ] && [ -s "$run_dir/report.txt" ]; then
    at_hand_off=$last
    report_ms=$(ms_now)
    # The script lies in the run's own folder (Wine elevates every
    # process); nothing of the run in the user's temporary folder.
    script=$(tr -d '\r' <"$run_dir/report.txt" | head -1 | sed -n 's/.* CleanUp="\([^"]*\)".*/\1/p')
    run_folder=${script%\\*}
    case "$run_folder" in *\\VDK*) ;; *) own_folder=no ;; esac
    [ -z "$(ls -A "$run_dir/temp")" ] || own_folder=no
  fi
  sleep 0.05
done
end_ms=$(ms_now)
status=0
if [ -d "/proc/$pid" ]; then
  echo "the launcher did not end within 60 s" >&2
  kill "$pid" 2>/dev/null || true
  status=1
fi
if [ -z "$at_hand_off" ]; then
  echo "the front end did not start (no report)" >&2
  exit 1
fi
if [ "$own_folder" != yes ]; then
  echo "the run did not keep its files in a run folder of its own" >&2
  status=1
fi
used=$((last - at_hand_off))
echo "processor time of the launcher after the hand-off: $used ticks of 1/100 s"
echo "the launcher ended $((end_ms - report_ms)) ms after the front end's report (+-50 ms)"
if [ "$used" -gt "$limit_ticks" ]; then
  echo "the final wait keeps the processor busy (more than $limit_ticks ticks)" >&2
  status=1
fi

"$source_dir/scripts/wine-run.sh" "$wine_dir" "$closer" "$temp_windows" "$run_folder" </dev/null || {
  echo "closing the front end did not leave the temporary folder empty and remove $run_folder" >&2
  ls -laR "$run_dir/temp" >&2
  status=1
}
exit $status
