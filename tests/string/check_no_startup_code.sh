#!/usr/bin/env bash
# check_no_startup_code.sh OBJDUMP OBJECT...: fails when one of the objects
# that make the string class's shared empty string carries start-up code
# (constructor sections), since other programs load the executable and use
# the exported class without running its start-up code.
set -euo pipefail
objdump=$1
shift
status=0
for object in "$@"; do
  case "$object" in
    */rv_string.cpp.o|*/rv_string.cpp.obj) ;;
    *) continue ;;
  esac
  checked=1
  if "$objdump" -h "$object" | grep -E '\.(ctors|init_array)' >/dev/null; then
    echo "start-up code in $object:" >&2
    "$objdump" -h "$object" | grep -E '\.(ctors|init_array)' >&2
    status=1
  fi
done
if [ -z "${checked:-}" ]; then
  echo "no rv_string.cpp object among the arguments" >&2
  exit 1
fi
exit $status
