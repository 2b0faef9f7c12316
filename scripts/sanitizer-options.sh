# Sourced by the scripts that run sanitized programs. merge_options <defaults> <given> prints the
# sanitizer options <defaults> with <given> merged in, both in the runtimes' form (key=value entries
# separated by ':'): a key given replaces that default alone, so options set by hand for one run
# (fast_unwind_on_malloc=0) keep the defaults they do not name.
merge_options() {
  local defaults=$1 given=$2 entry key merged=""
  local -a entries=() order=()
  local -A chosen=()
  IFS=':' read -r -a entries <<< "$defaults:$given"
  for entry in "${entries[@]}"; do
    [ -n "$entry" ] || continue
    key=${entry%%=*}
    [ -n "${chosen[$key]+set}" ] || order+=("$key")
    chosen[$key]=$entry
  done
  for key in "${order[@]}"; do
    merged+="${merged:+:}${chosen[$key]}"
  done
  printf '%s' "$merged"
}
