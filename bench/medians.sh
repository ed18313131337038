# Sourced by the scripts that time commands taking turns, each run's
# "wall user system" seconds a line in times.NAME.

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "median-wall fastest-wall median-cpu" of times.NAME (cpu is user + system).
run_figures() {
  echo "$(cut -d' ' -f1 "times.$1" | median) $(cut -d' ' -f1 "times.$1" | sort -n | head -n 1)" \
    "$(awk '{ print $2 + $3 }' "times.$1" | median)"
}
