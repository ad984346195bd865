#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Holds the bash completion for cvinspect against cvinspect --help, so that
# an option or a kind added to the tool cannot be left out of it: for each
# subcommand of the help's synopsis, and for the run without one, the
# completion must offer exactly the long options that its synopsis line shows
# (with their short names from the options list after "-"), the kinds of the
# line "KIND is one of ..." after --as (or the values the synopsis gives,
# as in --as raw|packed), the subcommands first, and files elsewhere.
#
#   completion_test.sh CVINSPECT COMPLETION_SCRIPT [EMULATOR...]
#
# EMULATOR, when given, starts cvinspect (qemu-user or wine in a cross build).
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 CVINSPECT COMPLETION_SCRIPT [EMULATOR...]" >&2; exit 2; }
cvinspect=$1
script=$2
shift 2

help=$("$@" "$cvinspect" --help | tr -d '\r') || { echo "cvinspect --help failed" >&2; exit 1; }

# The synopsis: "  cvinspect NAME ..." (NAME a subcommand, or an option for the
# lines of the whole run), continued on lines indented by 10 spaces; the
# summary below each is indented by 6. Each entry comes out as one line.
synopsis=$(awk '
  /^  cvinspect / { if (entry != "") print entry; entry = substr($0, 3); next }
  /^          [^ ]/ && entry != "" { sub(/^ +/, " "); entry = entry $0; next }
  { if (entry != "") print entry; entry = "" }
  END { if (entry != "") print entry }' <<<"$help")
[ -n "$synopsis" ] || { echo "no synopsis lines in cvinspect --help" >&2; exit 1; }

# The options list: "  -a, --as KIND   ..." or "      --version   ...",
# with the short name of each and whether it takes a value.
listed=()
declare -A short_of takes_value
while read -r short long value; do
  listed+=("$long")
  [ "$short" != - ] && short_of[$long]=$short
  [ -n "$value" ] && takes_value[$long]=1
done < <(sed -nE 's/^  (-[[:alnum:]]), (--[[:alnum:]-]+)( [A-Z]+)?  .*/\1 \2\3/p
                  s/^      (--[[:alnum:]-]+)( [A-Z]+)?  .*/- \1\2/p' <<<"$help")
[ ${#listed[@]} -gt 0 ] || { echo "no options list in cvinspect --help" >&2; exit 1; }

read -ra kinds <<<"$(sed -nE 's/^KIND is one of (.*)\.$/\1/p' <<<"$help" | sed 's/, */ /g')"
[ ${#kinds[@]} -gt 0 ] || { echo "no line 'KIND is one of ...' in cvinspect --help" >&2; exit 1; }

# shellcheck source=/dev/null
source "$script" || { echo "$script cannot be sourced" >&2; exit 1; }
function=$(complete -p cvinspect 2>/dev/null | sed -nE 's/.* -F ([^ ]+) .*/\1/p')
[ -n "$function" ] || { echo "$script defines no completion function for cvinspect" >&2; exit 1; }

# The offers are taken in a folder of known files, so that an offer of
# files where none belong shows.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch sprites.raw sprites.packed program.records -- -x.raw
mkdir pictures
files=(-x.raw pictures program.records sprites.packed sprites.raw)

failures=0
# offers WORDS...: what the completion offers for the command line WORDS, the
# last of them being the word under the cursor; one offer a line, sorted.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" cvinspect "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort
}
# expect "WORDS..." OFFERS...: the offers for WORDS (split at blanks, a
# trailing blank meaning an empty word under the cursor) must be OFFERS.
expect() {
  local line=$1 words
  shift
  read -ra words <<<"$line"
  [[ $line == *" " ]] && words+=("")
  local got want
  got=$(offers "${words[@]}")
  want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' offers [${got//$'\n'/ }], the help gives [${want//$'\n'/ }]" >&2
    failures=$((failures + 1))
  fi
}

subcommands=()
while read -r _ name rest; do
  [[ $name == -* ]] && continue
  subcommands+=("$name")
done <<<"$synopsis"
expect "cvinspect " "${subcommands[@]}"
# those_with PREFIX WORDS...: the WORDS that start with PREFIX.
those_with() {
  local prefix=$1 word
  shift
  for word in "$@"; do
    [[ $word == "$prefix"* ]] && printf '%s\n' "$word"
  done
}
mapfile -t starting_with_s < <(those_with s "${subcommands[@]}")
expect "cvinspect s" "${starting_with_s[@]}"

# The options of each synopsis line, then the offers for each line's name.
check_options() {
  local at=$1 entry=$2 longs=() shorts=() long value flag=""
  mapfile -t longs < <(grep -oE -- '--[[:alnum:]][[:alnum:]-]*' <<<"$entry")
  for long in "${longs[@]}"; do
    [ -n "${short_of[$long]-}" ] || continue
    shorts+=("${short_of[$long]}")
    [ -z "${takes_value[$long]-}" ] && [ -z "$flag" ] && flag=${short_of[$long]}
  done
  expect "$at --" "${longs[@]}"
  expect "$at -" "${longs[@]}" "${shorts[@]}"
  # The values after --as: "--as KIND" the kinds, "--as a|b" those.
  value=$(grep -oE -- '--as [^] ]+' <<<"$entry" | head -n 1 | cut -d' ' -f2)
  if [ -n "$value" ]; then
    local values=("${kinds[@]}") with_r
    [ "$value" = KIND ] || IFS='|' read -ra values <<<"$value"
    local as=${short_of[--as]}
    expect "$at --as " "${values[@]}"
    expect "$at $as " "${values[@]}"
    expect "$at --as = " "${values[@]}"
    mapfile -t with_r < <(those_with r "${values[@]}")
    expect "$at --as = r" "${with_r[@]}"
    # The value of the last letter of a cluster, as in -ia.
    [ -n "$flag" ] && expect "$at $flag${as#-} " "${values[@]}"
  fi
}
run_options=()
while read -r _ name rest; do
  if [[ $name == -* ]]; then
    run_options+=("$name $rest")
  else
    check_options "cvinspect $name" "$name $rest"
  fi
done <<<"$synopsis"
check_options cvinspect "${run_options[*]}"

# Options before the subcommand, and their values, are no subcommand: after
# each option of the list, with its value if the list gives it one, the
# first subcommand is still found.
first=${subcommands[0]}
mapfile -t first_options < <(grep "^cvinspect $first " <<<"$synopsis" | grep -oE -- '--[[:alnum:]][[:alnum:]-]*')
for long in "${listed[@]}"; do
  given=$long
  [ -n "${takes_value[$long]-}" ] && given+=" 3"
  expect "cvinspect $given $first --" "${first_options[@]}"
  [ -n "${short_of[$long]-}" ] &&
    expect "cvinspect ${given/$long/${short_of[$long]}} $first --" "${first_options[@]}"
  # A value that is no kind, such as a number: nothing to offer.
  [ -n "${takes_value[$long]-}" ] && [ "$long" != --as ] && expect "cvinspect $first $long "
done
expect "cvinspect --as " "${kinds[@]}"

# Files elsewhere: operands, after a value, and after -- (even one named
# like an option).
expect "cvinspect show " "${files[@]}"
expect "cvinspect show --as raw sp" sprites.packed sprites.raw
expect "cvinspect show --from 2 p" pictures program.records
expect "cvinspect render --as packed sprites.packed pi" pictures
expect "cvinspect words program.records " "${files[@]}"
expect "cvinspect check -- -" -x.raw

if [ "$failures" -gt 0 ]; then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "the completion offers what cvinspect --help gives: ${subcommands[*]}; kinds ${kinds[*]}"
