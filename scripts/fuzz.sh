#!/usr/bin/env bash
# Builds every tests/fuzz/fuzz_*.cpp as a libFuzzer target (clang, with
# AddressSanitizer and UBSan) in its own tree and runs each one. Exits
# non-zero when a target finds a crash, a leak, undefined behaviour, an
# allocation beyond 2 GiB or (exploring) a slow input.
#
# By default (the test command) every run is repeatable: each target first
# replays its saved inputs (tests/fuzz/seeds/<target>; fuzz_file also a few
# small files of the PDF corpus, from DOCSEAL_CORPUS_DIR or else
# ../shared/corpus/qpdf-qtest beside the clone; when that is absent fuzz_file
# goes without them, or with DOCSEAL_REQUIRE_CORPUS=1 the run fails), then
# mutates them for a fixed number of runs
# from a fixed seed, and takes the same course each time. Nothing depends on
# the clock, the core count or the load: the inputs are handed over in a fixed
# order; the per-input timeout and the RSS watcher (both wall-clock) are off,
# the memory limit is per allocation, and a target that hangs is stopped by a
# CPU-time ceiling instead. Nothing depends on where things lie in memory
# either: address-space randomisation is off, values compared inside the
# engine (which include pointers) are not used as mutations, and the depth
# of the stack an input reaches is no feature (it follows the alignment the
# environment and the arguments leave the stack at: a process started with
# a few more bytes of environment saw other features). Nor where the
# program's own tables lie, which moves with the length of the folder it was
# built in: UBSan's check of dynamic types (vptr) is left out here, because
# its inline cache of checked types is indexed by vtable addresses and its
# hits and misses are branches the fuzzer counts (the ASan/UBSan test tree
# keeps that check). The log code, whose paths follow the clock, is left out
# of the coverage feedback (tests/fuzz/coverage_ignore.txt).
#   FUZZ_RUNS     executions of each target in all (default 2000)
#   FUZZ_SEED     libFuzzer's random seed (default 1)
#
# FUZZ_SECONDS=N explores instead: each target fuzzes for N seconds from a
# random seed with a per-input timeout, growing a corpus kept in the tree
# between runs (build-fuzz/corpus/<target>); findings go to
# build-fuzz/findings/<target>/.
#   FUZZ_TIMEOUT  seconds one input may take when exploring (default 10)
#
# Both modes:
#   FUZZ_TARGETS   the targets to run (default all), e.g. "fuzz_file fuzz_render"
#   FUZZ_JOBS      targets run at once (default: the number of cores)
#   FUZZ_BUILD_DIR build tree (default build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-}
runs=${FUZZ_RUNS:-2000}
seed=${FUZZ_SEED:-1}
timeout=${FUZZ_TIMEOUT:-10}
pdf_corpus=${DOCSEAL_CORPUS_DIR:-$root/../shared/corpus/qpdf-qtest}
# CPU seconds a repeatable run of one target may use: several times what the
# slowest target needs, so only a hang reaches it.
cpu_ceiling=300
export LC_ALL=C

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

shopt -s nullglob
targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for name in $FUZZ_TARGETS; do
    if [ ! -f "$root/tests/fuzz/$name.cpp" ]; then
      echo "fuzz: no target $name" >&2
      exit 1
    fi
    targets+=("$name")
  done
else
  for src in "$root"/tests/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
if [[ " ${targets[*]} " == *" fuzz_file "* ]] && [ ! -d "$pdf_corpus" ]; then
  if [ -n "${DOCSEAL_REQUIRE_CORPUS:-}" ] && [ "$DOCSEAL_REQUIRE_CORPUS" != 0 ]; then
    echo "fuzz: corpus folder $pdf_corpus is absent and DOCSEAL_REQUIRE_CORPUS is set" >&2
    exit 1
  fi
  echo "fuzz: corpus folder $pdf_corpus is absent: fuzz_file starts from its saved inputs alone"
fi

flags="-O1 -gline-tables-only -fsanitize=fuzzer-no-link -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION"
# No stack-depth feedback: see above (the vptr check is left out by the
# tree's own DOCSEAL_FUZZ setting, after the sanitizer options).
flags+=" -fno-sanitize-coverage=stack-depth"
flags+=" -fsanitize-coverage-ignorelist=$root/tests/fuzz/coverage_ignore.txt"
# One build at a time in the tree, even when several runs start together.
mkdir -p "$dir"
exec 9>"$dir/.build-lock"
flock 9
cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=None \
  -DDOCSEAL_SANITIZE=ON -DDOCSEAL_TESTS=ON -DDOCSEAL_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
flock -u 9

# Address-space randomisation off for the repeatable runs, where the system
# allows it.
fixed_layout=(setarch "$(uname -m)" -R)
if [ -z "$seconds" ] && ! "${fixed_layout[@]}" true 2>/dev/null; then
  echo "fuzz: cannot turn address-space randomisation off; runs may differ" >&2
  fixed_layout=()
fi

# The saved inputs of a target, one path a line, in a fixed order.
saved_inputs() {
  local name=$1
  if [ -d "$root/tests/fuzz/seeds/$name" ]; then
    find "$root/tests/fuzz/seeds/$name" -type f | sort
  fi
  # a few small files of the PDF corpus as seeds of the file loader
  if [ "$name" = fuzz_file ] && [ -d "$pdf_corpus" ]; then
    find "$pdf_corpus" -maxdepth 1 -type f -name '*.pdf' -size -6k | sort | head -40
  fi
}

# Runs one target; its log and findings stay in the tree. Leaks inside system
# libraries the engine never finalises (fontconfig) are suppressed, as in the
# tests.
fuzz_one() {
  local name=$1 findings=$dir/findings/$1 list=$dir/$1.inputs
  rm -rf "$findings"
  mkdir -p "$findings"
  # The saved inputs are copied under numbered names: libFuzzer takes them as
  # one comma-separated list, in that order.
  local inputs=$dir/inputs/$name n=0 seeds=()
  rm -rf "$inputs"
  mkdir -p "$inputs"
  while IFS= read -r f; do
    n=$((n + 1))
    cp "$f" "$inputs/$(printf '%05d' "$n")"
  done < <(saved_inputs "$name")
  if [ "$n" -gt 0 ]; then
    seq -f "$inputs/%05g" 1 "$n" | paste -sd, | tr -d '\n' >"$list"
    seeds=(-seed_inputs=@"$list")
  fi
  local common=(-max_len=65536 -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
  if [ -n "$seconds" ]; then
    mkdir -p "$dir/corpus/$name"
    "$dir/bin/$name" "${common[@]}" "${seeds[@]}" -max_total_time="$seconds" -timeout="$timeout" \
      -rss_limit_mb=2560 "$dir/corpus/$name" >"$dir/$name.log" 2>&1
  else
    # No corpus folder: the inputs come in the listed order, and nothing
    # found on the way is written anywhere or read back.
    (
      ulimit -t "$cpu_ceiling"
      "${fixed_layout[@]}" "$dir/bin/$name" "${common[@]}" "${seeds[@]}" -seed="$seed" -runs="$runs" \
        -use_cmp=0 -timeout=0 -rss_limit_mb=0 >"$dir/$name.log" 2>&1
      code=$?
      times >"$dir/$name.cpu"
      exit $code
    )
  fi
}

if [ -n "$seconds" ]; then
  what="for ${seconds}s"
else
  what="for $runs runs from seed $seed"
fi
# The targets run side by side, one per core (each is one process on one
# core), and are reported in order once they are all done.
parallel=${FUZZ_JOBS:-$(nproc)}
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  echo "== fuzz $name $what"
  rm -f "$dir/$name.status"
  (
    set +e
    fuzz_one "$name"
    echo $? >"$dir/$name.status"
  ) &
done
wait
status=0
for name in "${targets[@]}"; do
  code=$(cat "$dir/$name.status" 2>/dev/null || echo missing)
  if [ "$code" != 0 ]; then
    if [ -z "$seconds" ] && { [ "$code" = 152 ] || [ "$code" = 137 ]; }; then
      echo "fuzz: $name used more than ${cpu_ceiling}s of CPU" >&2
    fi
    echo "fuzz: $name found a problem; see $dir/$name.log and $dir/findings/$name/" >&2
    tail -n 60 "$dir/$name.log" >&2
    status=1
  else
    if [ -n "$seconds" ]; then
      echo "$name: $(grep -a -E '^Done' "$dir/$name.log")"
    else
      # where the run ended (the same every time) and what it cost
      echo "$name: $(grep -a -E '^#[0-9]+[[:space:]]+DONE' "$dir/$name.log" | sed -E 's/[[:space:]]+/ /g; s/ exec\/s:.*//')," \
        "CPU user and system $(sed -n 2p "$dir/$name.cpu")"
    fi
  fi
done
exit $status
