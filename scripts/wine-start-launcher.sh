#!/usr/bin/env bash
# wine-start-launcher.sh DIR LAUNCHER TEMP REPORT: start LAUNCHER (the host
# path of a VardeckSetup.exe) under the Wine harness of DIR as a user would,
# through the command interpreter's "start", with TMP and TEMP set to the
# host folder TEMP and the stand-in front end's report (VARDECK_DEMO_REPORT)
# going to the host file REPORT. Returns when the interpreter has started
# the launcher, which runs on. The interpreter is needed because Wine takes
# TMP and TEMP from its registry for a program started from the host.
# WINEDEBUG_OVERRIDE passes through to wine-run.sh.
set -euo pipefail
dir=${1:?usage: wine-start-launcher.sh DIR LAUNCHER TEMP REPORT}
launcher=${2:?usage: wine-start-launcher.sh DIR LAUNCHER TEMP REPORT}
temp=${3:?usage: wine-start-launcher.sh DIR LAUNCHER TEMP REPORT}
report=${4:?usage: wine-start-launcher.sh DIR LAUNCHER TEMP REPORT}
windows_path() { echo "Z:${1//\//\\}"; }
temp_windows=$(windows_path "$temp")
exec "$(dirname "$0")/wine-run.sh" "$dir" cmd /c \
  "set TMP=$temp_windows&& set TEMP=$temp_windows&& set VARDECK_DEMO_REPORT=$(windows_path "$report")&& start \"\" $(windows_path "$launcher")"
