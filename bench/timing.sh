# Timing for the whole-process benchmark scripts, sourced by them (bash).

seconds() {  # runs "$@" once, its output thrown away; prints its wall time
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.5f\n", (e - s) / 1e9 }'
}

median() {  # numbers on standard input, one per line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
