#!/usr/bin/env bash
# Installs what is missing, builds the release tree and the AddressSanitizer/UBSan
# tree, and runs every test in both.
#
# The corpus tests read two folders that are not in the repository, by default
# ../shared/corpus/qpdf-qtest and ../shared/corpus/pdfium-testing beside the
# clone. DOCSEAL_CORPUS_DIR and DOCSEAL_PDFIUM_CORPUS_DIR in the environment
# point both trees (and the fuzz seeds) elsewhere. Where a folder is absent its
# tests are reported as skipped; with DOCSEAL_REQUIRE_CORPUS=1 (as .ci/run
# sets) they fail instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
jobs=$(nproc)

corpus=()
if [ -n "${DOCSEAL_CORPUS_DIR:-}" ]; then corpus+=("-DDOCSEAL_CORPUS_DIR=$DOCSEAL_CORPUS_DIR"); fi
if [ -n "${DOCSEAL_PDFIUM_CORPUS_DIR:-}" ]; then corpus+=("-DDOCSEAL_PDFIUM_CORPUS_DIR=$DOCSEAL_PDFIUM_CORPUS_DIR"); fi

# Names the corpus folders a tree's tests will not find.
report_corpus() {
  local var dir
  for var in DOCSEAL_CORPUS_DIR DOCSEAL_PDFIUM_CORPUS_DIR; do
    dir=$(sed -n "s/^$var:PATH=//p" "$1/CMakeCache.txt")
    if [ ! -d "$dir" ]; then
      if [ -n "${DOCSEAL_REQUIRE_CORPUS:-}" ] && [ "$DOCSEAL_REQUIRE_CORPUS" != 0 ]; then
        echo "corpus: $dir ($var) is absent and DOCSEAL_REQUIRE_CORPUS is set: its tests will fail" >&2
      else
        echo "corpus: $dir ($var) is absent: its tests are reported as skipped"
      fi
    fi
  done
}

echo "== release build"
# The test option is set in both trees: a tree configured without tests
# (scripts/demo.sh does that) must not reuse its cached setting here.
# Optimised as RelWithDebInfo but without debug information, which costs a
# third of the compile time and most of the link time and serves nobody in a
# test run. Each test program is one CTest test, as in the sanitizer tree:
# ctest spreads the programs over the cores, and a suite's shared fixtures
# are set up once, not once per case.
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DDOCSEAL_TEST_PER_CASE=OFF -DDOCSEAL_TESTS=ON "${corpus[@]}"
report_corpus "$root/build"
(cd "$root/build" && ctest --output-on-failure --no-tests=error -j "$jobs")

echo "== AddressSanitizer + UBSan build"
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DDOCSEAL_SANITIZE=ON \
  -DDOCSEAL_TEST_PER_CASE=OFF -DDOCSEAL_TESTS=ON "${corpus[@]}"
report_corpus "$root/build-asan"
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure --no-tests=error -j "$jobs")

# Every libFuzzer target (clang build) replays its saved inputs and fuzzes for a
# fixed number of runs from a fixed seed: the same result on every run.
if [ -f "$root/scripts/fuzz.sh" ]; then
  echo "== fuzz"
  bash "$root/scripts/fuzz.sh"
fi
