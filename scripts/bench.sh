#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks under Wine, in the tests' prefix (build/wineprefix).
# Not part of the test run. Plain lines go to the terminal; every "SUMMARY name value" line
# is also kept in build/bench/summary-<commit>.txt, the ratios to peers and floors in
# build/bench/ratios-<commit>.txt.
# QUORLIN_JOBS limits the build's parallelism; run it on a quiet machine, and not while tests
# run in the same prefix (the logon benchmark sets the install folder in its registry).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORLIN_BUILD:-$top/build}
"$top/scripts/setup.sh"
QUORLIN_BUILD=$build "$top/scripts/build.sh"

prefix=$build/wineprefix
bin=$build/bin
out=$build/bench
mkdir -p "$out"
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)
log=$out/run-$commit.txt
summary=$out/summary-$commit.txt

# The DLL's own log files of the benchmark processes are removed again at the end.
cleanup() {
  "$top/scripts/wine-server" stop "$prefix"
  find "$prefix/drive_c/users" -path '*/Temp/Log/*' \( -name 'dll_load_bench_*.log' -o -name 'logon_bench_*.log' \) \
       -delete 2>/dev/null || true
}
"$top/scripts/wine-server" start "$prefix"
trap cleanup EXIT

status=0
run() {
  echo "== $*"
  # wine-exec takes the program by its Linux path; its output keeps CR LF.
  if ! "$top/scripts/wine-exec" "$prefix" "$bin/$1" "${@:2}" | tr -d '\r' | tee -a "$log"; then
    status=1
  fi
}

: > "$log"
{
  echo "commit $commit, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores"
  grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu /'
} | tee -a "$log"
run log_bench.exe floor
run log_bench.exe quorlin
run log_bench.exe steps
run log_bench.exe spdlog
run coder_bench.exe
run dll_load_bench.exe
run logon_bench.exe

grep '^SUMMARY ' "$log" | cut -d' ' -f2- > "$summary"
# Ratios: ours against the peer and the floors, each with the two figures it divides. For times
# and sizes above 1 means we are slower or take more; for rates (lines/s, MB/s) below 1 does.
awk '
  { v[$1] = $2 }
  function ratio(label, a, b) {
    if ((a in v) && (b in v) && v[b] > 0) printf "RATIO %s %.2f (%s %g / %s %g)\n", label, v[a] / v[b], a, v[a], b, v[b]
  }
  END {
    for (t = 1; t <= 4; t += 3) {
      ratio("producer.t" t ".median quorlin/spdlog", "log.quorlin.producer.t" t ".median_ns", "log.spdlog.producer.t" t ".median_ns")
      ratio("producer.t" t ".p99 quorlin/spdlog", "log.quorlin.producer.t" t ".p99_ns", "log.spdlog.producer.t" t ".p99_ns")
      ratio("producer.t" t ".mean quorlin/spdlog", "log.quorlin.producer.t" t ".mean_ns", "log.spdlog.producer.t" t ".mean_ns")
      ratio("producer.t" t ".median quorlin/snprintf", "log.quorlin.producer.t" t ".median_ns", "log.floor.snprintf.t" t ".median_ns")
      ratio("producer.t" t ".median spdlog/snprintf", "log.spdlog.producer.t" t ".median_ns", "log.floor.snprintf.t" t ".median_ns")
    }
    ratio("producer.calm.median quorlin/spdlog", "log.quorlin.producer.calm.median_ns", "log.spdlog.producer.calm.median_ns")
    ratio("producer.calm.median quorlin/snprintf", "log.quorlin.producer.calm.median_ns", "log.floor.snprintf.t1.median_ns")
    # The steps of an accepted line: the share of each in the whole line, and the formatting step
    # against the runtime formatter it calls.
    split("accept pool_take time_read header format line_end queue_push sum", step, " ")
    for (k = 1; k in step; k++)
      ratio("line.step." step[k] " step/whole_line", "log.quorlin.step." step[k] "_ns", "log.quorlin.step.whole_line_ns")
    ratio("line.step.format quorlin/snprintf_l", "log.quorlin.step.format_ns", "log.floor.snprintf_l.t1.median_ns")
    ratio("refused quorlin/spdlog", "log.quorlin.refused_ns", "log.spdlog.refused_ns")
    ratio("writer.lines_per_s quorlin/spdlog", "log.quorlin.writer.t4.lines_per_s", "log.spdlog.writer.t4.lines_per_s")
    ratio("peak_working_set quorlin/spdlog", "log.quorlin.peak_working_set_mib", "log.spdlog.peak_working_set_mib")
    ratio("coder.encode encode/floor", "coder.encode_mb_per_s", "coder.floor_mb_per_s")
    ratio("coder.decode decode/floor", "coder.decode_mb_per_s", "coder.floor_mb_per_s")
    ratio("coder.encode memcpy/encode", "coder.memcpy_mb_per_s", "coder.encode_mb_per_s")
    ratio("coder.decode memcpy/decode", "coder.memcpy_mb_per_s", "coder.decode_mb_per_s")
    ratio("dll.load.preloaded quorlin/bare", "dll.load_to_class_object.preloaded.median_ms", "dll.bare.load_to_export.preloaded.median_ms")
    ratio("logon.road road/floor", "logon.road.median_ms", "logon.floor.median_ms")
    split("failure_counter session_lists event process_snapshot store_read computer_name package_lookup", call, " ")
    for (k = 1; k in call; k++)
      ratio("logon.floor." call[k] " call/floor", "logon.floor." call[k] ".median_ms", "logon.floor.median_ms")
    # The steps of the road itself, timed at its platform calls, against the same steps of the floor.
    for (k = 1; k in call; k++)
      ratio("logon.road.step." call[k] " road/floor", "logon.road.step." call[k] ".median_ms", "logon.floor." call[k] ".median_ms")
    ratio("logon.road.seams road/floor", "logon.road.seams.median_ms", "logon.floor.median_ms")
    ratio("logon.road road/raw_sqlite", "logon.road.median_ms", "logon.raw_sqlite.median_ms")
    ratio("logon.read store/raw_sqlite", "logon.store_read.median_ms", "logon.raw_sqlite.median_ms")
  }' "$summary" > "$out/ratios-$commit.txt"
tee -a "$log" < "$out/ratios-$commit.txt"
echo "figures: $summary, ratios: $out/ratios-$commit.txt, full output: $log"
exit $status
