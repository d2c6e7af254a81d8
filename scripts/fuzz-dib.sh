#!/usr/bin/env bash
# fuzz-dib.sh [SECONDS] [OUTDIR]: builds the bitmap fuzz target
# (tests/ui/fuzz/dib_fuzz.cpp with ui/dib.cpp) with clang and libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs it for SECONDS
# (default 20) over a copy of the seed corpus tests/ui/fuzz/seeds in OUTDIR
# (default build/fuzz/dib). Exits non-zero when the build fails or the
# fuzzer finds a fault; the crashing input is left in OUTDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
out=${2:-build/fuzz/dib}
mkdir -p "$out/corpus"
cp -n tests/ui/fuzz/seeds/* "$out/corpus/" 2>/dev/null || true

clang++ -std=c++17 -g -O1 -I. -Wall -Wextra -Werror \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  tests/ui/fuzz/dib_fuzz.cpp ui/dib.cpp -o "$out/dib_fuzz"

# Allocations beyond the largest block the routines make are a fault too.
"$out/dib_fuzz" -max_total_time="$seconds" -max_len=4096 -malloc_limit_mb=256 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
