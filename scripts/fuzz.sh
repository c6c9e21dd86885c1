#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, ASan+UBSan, in build-fuzz/) and runs them from
# their seed corpora, then prints for each: "NAME: N inputs in S s = R/s, cov: C".
#
#   scripts/fuzz.sh --seconds N [TARGET...]   each target for N seconds
#   scripts/fuzz.sh --runs N [TARGET...]      each target for N inputs
#   scripts/fuzz.sh --hours N [TARGET...]     every target for N hours, all at once; the
#                                             corpora they grow stay in build-fuzz/fuzz/corpus/
#   --jobs J runs up to J targets at once (default: as many as there are cores). Each target
#   is one process on one core, unless --fork NAME=K gives target NAME K worker processes
#   (libFuzzer's fork mode: they share one corpus; the inputs printed are all of theirs).
#
# New inputs of the short runs go to build-fuzz/fuzz/scratch/NAME (logs beside them), never
# into the committed seeds; a long run's logs go to build-fuzz/fuzz/long/, inputs that crash to
# build-fuzz/fuzz/artifacts/. Exits non-zero when a target fails.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

bound=()
corpus_root=build-fuzz/fuzz/scratch  # the corpora a run grows, and its logs
logs=build-fuzz/fuzz/scratch
jobs=$(nproc)
targets=()
declare -A forks=()  # target name -> worker processes
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) bound=(-max_total_time="$2"); shift 2 ;;
    --runs) bound=(-runs="$2"); shift 2 ;;
    --hours)
      bound=(-max_total_time="$(awk -v h="$2" 'BEGIN { printf "%d", h * 3600 }')")
      corpus_root=build-fuzz/fuzz/corpus
      logs=build-fuzz/fuzz/long
      jobs=0  # all at once
      shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --fork) forks[${2%%=*}]=${2#*=}; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#bound[@]} -gt 0 ] || usage

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DKORVEL_BUILD_FUZZ=ON -DKORVEL_SANITIZE=address,undefined -DKORVEL_BUILD_TESTS=OFF \
      -DKORVEL_BUILD_TOOLS=OFF -DKORVEL_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target korvel_fuzzers

if [ ${#targets[@]} -eq 0 ]; then
  for fuzzer in build-fuzz/fuzz/*_fuzzer; do targets+=("$(basename "$fuzzer" _fuzzer)"); done
fi
# A target that writes real files (none does today) keeps them in the build tree.
mkdir -p "$logs" build-fuzz/fuzz/artifacts build-fuzz/fuzz/tmp

# run NAME: one target from its seed corpus; records its wall time beside its log.
run() {
  local name=$1
  local corpus=$corpus_root/$name
  mkdir -p "$corpus"
  local start end status=0
  start=$(date +%s.%N)
  local fork=()
  [ -z "${forks[$name]:-}" ] || fork=(-fork="${forks[$name]}")
  TMPDIR="$PWD/build-fuzz/fuzz/tmp" build-fuzz/fuzz/"$name"_fuzzer "${bound[@]}" "${fork[@]}" \
      -seed=1 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/fuzz/artifacts/"$name"- "$corpus" "fuzz/corpus/$name" \
      >"$logs/$name.log" 2>&1 || status=$?
  end=$(date +%s.%N)
  echo "$status $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')" \
      >"$logs/$name.result"
}

# report NAME: the line of figures, or the end of the log of a target that failed.
report() {
  local name=$1 status seconds inputs cov
  read -r status seconds <"$logs/$name.result"
  inputs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$logs/$name.log" |
           tail -n 1)
  # Fork mode prints its workers' total on its status lines ("#N: cov: ...") instead.
  [ -n "$inputs" ] || inputs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$logs/$name.log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$logs/$name.log" | tail -n 1 | cut -d' ' -f2)
  echo "$name: ${inputs:-?} inputs in $seconds s = $(awk -v n="${inputs:-0}" -v s="$seconds" \
      'BEGIN { printf "%d", (s > 0) ? n / s : 0 }')/s, cov: ${cov:-?}"
  if [ "$status" -ne 0 ]; then
    echo "$name FAILED (exit $status):"
    tail -n 40 "$logs/$name.log"
    return 1
  fi
}

for name in "${targets[@]}"; do
  while [ "$jobs" -gt 0 ] && [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $name (${bound[*]})"
  run "$name" &
done
wait

passed=0
failed=0
for name in "${targets[@]}"; do
  if report "$name"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
