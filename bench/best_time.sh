# Sourced by the benchmark scripts. Needs $work (a scratch folder) and $runs.
#
# best COMMAND...: prints "CPU PEAK_KB" of the run with the least
# processor time of $runs runs (PEAK_KB: its peak resident size) and keeps
# that run's standard output in $work/best.out; prints "failed" when no run
# succeeded. Processor time rather than wall time, so that a busy machine
# still gives comparable figures.
best() {
  local best_t="" best_m=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>/dev/null || continue
    local t m
    t=$(tail -n 1 "$work/time" | awk '{print $1 + $2}')
    m=$(tail -n 1 "$work/time" | awk '{print $3}')
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then
      best_t=$t
      best_m=$m
      cp "$work/out" "$work/best.out"
    fi
  done
  if [ -z "$best_t" ]; then echo failed; else echo "$best_t $best_m"; fi
}
