#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (GCC), then the
# AddressSanitizer+UndefinedBehaviorSanitizer build and the ThreadSanitizer
# build (the release's default clang, from the clang package). Exits non-zero
# when anything fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash tools/setup.sh || exit 1

status=0
retried=()  # real-window tests that passed only on their second try
skipped=""  # what this run left out

# Real windows depend on a display server's timing, so a failed one gets one
# more try; but a retry can hide an intermittent fault: each one is named
# loudly, and a test that needed it in 2 of the last 5 runs on this machine
# (this one included) fails. The runs are remembered outside the build folder,
# under the user's cache folder, so that a fresh clone (as CI makes) still
# sees the runs before it.
retry_memory="${XDG_CACHE_HOME:-$HOME/.cache}/velmo-ui-installer-tests/window-retries.txt"
retry_runs=5 retry_limit=2
remember_retries() {  # the names this run retried (none: an empty line)
  mkdir -p "$(dirname "$retry_memory")"
  { tail -n $((retry_runs - 1)) "$retry_memory" 2>/dev/null; printf '%s\n' "${*:-}"; } >"$retry_memory.part" &&
    mv "$retry_memory.part" "$retry_memory"
}
run_window_tests() {  # build folder
  local dir=$1 name again=0 times
  local -a failed=()
  if (cd "$dir" && ctest --output-on-failure -L window); then
    remember_retries
    return 0
  fi
  mapfile -t failed < <(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  if [ ${#failed[@]} -eq 0 ]; then
    echo "!!! real-window tests failed, but ctest named no failed test: no second try"
    return 1
  fi
  echo "!!! REAL-WINDOW TESTS FAILED; ONE MORE TRY FOR:"
  printf '!!!   %s\n' "${failed[@]}"
  if ! (cd "$dir" && ctest --output-on-failure --rerun-failed); then
    echo "!!! still failing on the second try"
    remember_retries
    return 1
  fi
  remember_retries "${failed[@]}"
  for name in "${failed[@]}"; do
    retried+=("$name")
    times=$(tr ' ' '\n' <"$retry_memory" | grep -cxF -- "$name")
    if [ "$times" -ge $retry_limit ]; then
      echo "!!! $name NEEDED A SECOND TRY IN $times OF THE LAST $retry_runs RUNS: counted as a failure"
      again=1
    fi
  done
  return $again
}

run_build() {  # name, ctest args, cmake args... (ctest args "" run everything)
  local name=$1 ctest_args=$2; shift 2
  local dir="$root/build-$name"
  echo "=== $name build"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir/configure.log" 2>&1 \
    || { cat "$dir/configure.log"; status=1; return; }
  cmake --build "$dir" -j "$jobs" 2>&1 | grep -E 'warning|error|Error' ; \
    [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "build failed: $name"; status=1; return; }
  # Everything the build took from the system must come from tools/setup.sh's packages.
  bash tools/check-deps.sh --cache "$root/build-tests/dpkg-owners.cache" "$dir" || status=1
  # shellcheck disable=SC2086
  if [ -n "$ctest_args" ]; then
    (cd "$dir" && ctest --output-on-failure -j "$jobs" $ctest_args) || status=1
  else
    (cd "$dir" && ctest --output-on-failure -j "$jobs" -LE window) || status=1
    run_window_tests "$dir" || status=1
  fi
}

# clang's builds archive with binutils' ar, as on a machine without LLVM's own tools: CMake would take
# llvm-ar wherever the llvm package happens to be installed.
clang=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
       -DCMAKE_AR="$(command -v ar)" -DCMAKE_RANLIB="$(command -v ranlib)")
# The files beside the program, built alone in a fresh folder at a -j far above the cores: a rule
# that writes into a folder only another rule makes fails here, as it would on a machine with many cores.
check_parallel_packaging() {
  local dir
  dir=$(mktemp -d)
  echo "=== packaging files alone at -j 64"
  if ! { cmake -S . -B "$dir" -DVELMO_BUILD_TESTS=OFF -DVELMO_BUILD_BENCH=OFF >"$dir.log" 2>&1 &&
         cmake --build "$dir" -j 64 --target velmo_package_files >>"$dir.log" 2>&1; }; then
    tail -20 "$dir.log"; echo "build failed: packaging files at -j 64"; status=1
  fi
  rm -rf "$dir" "$dir.log"
}
check_parallel_packaging
mkdir -p "$root/build-tests"
run_build tests "" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
if [ "${VELMO_SKIP_SANITIZERS:-}" = 1 ]; then
  skipped="SKIPPED (VELMO_SKIP_SANITIZERS=1): the AddressSanitizer and ThreadSanitizer builds and fuzzing"
else
  run_build asan "-L core" "${clang[@]}" \
    -DVELMO_SANITIZE=address -DVELMO_BUILD_BENCH=OFF -DVELMO_FUZZ=ON
  # A short fuzzing run of the decoders, of unpacking and of the font face check, from the
  # committed seeds; the face check's are real fonts, a few small ones of fonts-noto-core.
  noto=/usr/share/fonts/truetype/noto
  fonts="$noto/NotoSansOgham-Regular.ttf $noto/NotoSansLycian-Regular.ttf $noto/NotoSansHatran-Regular.ttf"
  fonts+=" $noto/NotoSansMayanNumerals-Regular.ttf"
  for target in decode:decode-corpus install:zip-corpus face:; do
    name=${target%%:*} seeds=${target#*:}
    work=$(mktemp -d)
    # shellcheck disable=SC2086
    if [ -n "$seeds" ]; then cp tests/fuzz/"$seeds"/* "$work"/; else cp $fonts "$work"/; fi
    echo "=== fuzzing ${name} for 20 s"
    "$root/build-asan/tests/${name}_fuzz" -max_total_time=20 -print_final_stats=0 "$work" >"$work.log" 2>&1 \
      || { tail -40 "$work.log"; echo "FUZZING FOUND A FAILURE: ${name}"; status=1; }
    tail -1 "$work.log"
    rm -rf "$work" "$work.log"
  done
  export TSAN_OPTIONS="suppressions=$root/tools/tsan.supp halt_on_error=1"
  run_build tsan "-L threads" "${clang[@]}" \
    -DVELMO_SANITIZE=thread -DVELMO_BUILD_BENCH=OFF
fi
summary=()
[ ${#retried[@]} -gt 0 ] && summary+=("passed only on a second try: ${retried[*]}")
[ -n "$skipped" ] && summary+=("$skipped")
notes=""
[ ${#summary[@]} -gt 0 ] && notes=$(printf '; %s' "${summary[@]}")
if [ $status -eq 0 ]; then
  echo "all test runs passed${notes}"
else
  echo "SOME TEST RUNS FAILED${notes}"
fi
exit $status
