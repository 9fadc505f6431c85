# Sourced by the benchmark scripts. Needs $work (a scratch folder) and $runs.
#
# best COMMAND...: prints the least processor time (user + system, s) of $runs
# runs and keeps that run's standard output in $work/best.out. Processor time
# rather than wall time, so that a busy machine still gives comparable figures.
best() {
  local best_t=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out" 2>/dev/null || true
    local t
    t=$(awk '{print $1 + $2}' "$work/time")
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then
      best_t=$t
      cp "$work/out" "$work/best.out"
    fi
  done
  echo "$best_t"
}
