# Timing for the whole-process benchmark scripts, sourced by them (bash).

seconds() {  # runs "$@" once, its output thrown away; prints its wall time
  # Read from bash's own clock, with no process started around the command's.
  local start=$EPOCHREALTIME end
  "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  awk -v s="${start/,/.}" -v e="${end/,/.}" 'BEGIN { printf "%.6f\n", e - s }'
}

median() {  # numbers on standard input, one per line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
