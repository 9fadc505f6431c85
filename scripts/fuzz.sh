#!/usr/bin/env bash
# Builds every tests/fuzz/fuzz_*.cpp as a libFuzzer target (clang, with
# AddressSanitizer and UBSan) in its own tree, and runs each one for a short
# while from a small seed corpus. Exits non-zero when a target finds a crash,
# a leak, undefined behaviour or a timeout.
#   FUZZ_SECONDS  run time of each target (default 20)
#   FUZZ_BUILD_DIR  build tree (default build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-20}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

shopt -s nullglob
sources=("$root"/tests/fuzz/fuzz_*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
targets=()
for src in "${sources[@]}"; do
  targets+=("$(basename "$src" .cpp)")
done

flags="-O1 -gline-tables-only -fsanitize=fuzzer-no-link -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION"
cmake -S "$root" -B "$dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=None \
  -DDOCSEAL_SANITIZE=ON -DDOCSEAL_TESTS=ON -DDOCSEAL_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

corpus_pdfs() {
  # a few small files of the PDF corpus as seeds of the file loader
  local src=$root/../shared/corpus/qpdf-qtest
  [ -d "$src" ] || return 0
  find "$src" -maxdepth 1 -type f -name '*.pdf' -size -6k | sort | head -40
}

# Runs one target; its log and findings stay in the tree.
fuzz_one() {
  local name=$1 corpus=$dir/corpus/$1
  rm -rf "$corpus" "$dir/findings/$name"
  mkdir -p "$corpus" "$dir/findings/$name"
  if [ -d "$root/tests/fuzz/seeds/$name" ]; then
    cp "$root/tests/fuzz/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  if [ "$name" = fuzz_file ]; then
    while IFS= read -r f; do cp "$f" "$corpus"/; done < <(corpus_pdfs)
  fi
  # Leaks inside system libraries the engine never finalises (fontconfig)
  # are suppressed, as in the tests.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
    "$dir/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$name/" "$corpus" \
    >"$dir/$name.log" 2>&1
}

# The targets run side by side, one per core (each is one process on one
# core), and are reported in order once they are all done.
parallel=${FUZZ_JOBS:-$(nproc)}
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
  echo "== fuzz $name for ${seconds}s"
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
  if [ "$(cat "$dir/$name.status" 2>/dev/null)" != 0 ]; then
    echo "fuzz: $name found a problem; see $dir/$name.log and $dir/findings/$name/" >&2
    tail -n 60 "$dir/$name.log" >&2
    status=1
  else
    echo -n "$name: "
    grep -E '^stat::number_of_executed_runs|^Done' "$dir/$name.log" | tr '\n' ' ' || true
    echo
  fi
done
exit $status
