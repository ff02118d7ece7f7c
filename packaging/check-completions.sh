#!/usr/bin/env bash
# check-completions.sh DIR: loads every bash completion in DIR (as installed in
# share/bash-completion/completions) with bash-completion's own functions and
# checks that it completes the options of its program: `PROGRAM --` offers
# --help and --version, and `PROGRAM --machine ` (where the program has that
# option) offers the machines of the store (zvhost machine list). The program
# must be on PATH and the store must hold machine STORE1.
set -euo pipefail
dir=$1
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "check-completions: $framework missing (bash-completion)" >&2; exit 1; }
# shellcheck disable=SC1090
source "$framework"
complete_line() {  # complete_line WORD...: what completing the last WORD offers
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
count=0
for file in "$dir"/*; do
  program=$(basename "$file")
  command -v "$program" >/dev/null || { echo "$file: no program $program on PATH" >&2; exit 1; }
  # shellcheck disable=SC1090
  source "$file"
  function=$(complete -p "$program" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  [ -n "$function" ] || { echo "$file: completes nothing for $program" >&2; exit 1; }
  options=$(complete_line "$program" --)
  for option in --help --version; do
    grep -qx -- "$option" <<<"$options" || { echo "$program --<TAB> lacks $option" >&2; exit 1; }
  done
  if grep -qx -- --machine <<<"$options"; then
    complete_line "$program" --machine "" | grep -x STORE1 >/dev/null ||
      { echo "$program --machine <TAB> does not offer STORE1" >&2; exit 1; }
  fi
  count=$((count + 1))
done
echo "$count completions offer their options"
