#!/usr/bin/env bash
# Every command that `velmar_ai_app --help` lists, and every option and value
# its own --help names, is in the manual page (in that command's part) and is
# offered by the bash completion; the completion offers the right files.
# Usage: manual_and_completion.sh <velmar_ai_app> <packaging dir>
set -euo pipefail
app="$1" packaging="$2"
manual="$packaging/velmar_ai_app.1"
fail() { echo "FAIL: $*" >&2; exit 1; }

source /usr/share/bash-completion/bash_completion ||
  fail "bash-completion is missing (scripts/install-deps.sh installs it)"
source "$packaging/velmar_ai_app.bash-completion"

# What the completion offers for the words given (the last is the one typed).
offered() {
  COMP_WORDS=(velmar_ai_app "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _velmar_ai_app velmar_ai_app "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
# The manual's part for one command: from its tag under COMMANDS to its last option.
manual_part() {
  sed 's/\\-/-/g' "$manual" | awk -v c="$1" '
    /^\.SH / { in_commands = ($2 == "COMMANDS") }
    in_commands && $0 == ".B " c { on = 1 }
    on { print }
    on && /^\.RE/ { exit }'
}

commands="$("$app" --help | sed -n 's/^  \([a-z]\+\) .*/\1/p')"
[ "$(wc -w <<<"$commands")" -ge 5 ] || fail "--help lists too few commands: $commands"
top="$(offered "")"
for command in $commands; do
  grep -qx "$command" <<<"$top" || fail "the completion does not offer the command $command"
  part="$(manual_part "$command")"
  [ -n "$part" ] || fail "the manual has no part for $command"
  usage="$("$app" "$command" --help | sed -n 1p)"
  options="$(grep -oE -- '(^|[ [])--?[a-z][-a-z]*' <<<"$usage" | tr -d ' [' | sort -u)"
  [ -n "$options" ] || fail "no options read from: $usage"
  completed="$(offered "$command" -)"
  for option in $options; do
    grep -qx -- "$option" <<<"$completed" || fail "the completion of '$command -' lacks $option"
    grep -qE -- "(^|[^-a-z])$option([^-a-z]|$)" <<<"$part" || fail "the manual's $command part lacks $option"
  done
  # Values listed as a|b|c after an option are completed after it.
  while read -r option values; do
    [ -n "$option" ] || continue
    for value in ${values//|/ }; do
      grep -qx "$value" <<<"$(offered "$command" "$option" "")" || fail "'$command $option' does not offer $value"
      grep -q "$value" <<<"$part" || fail "the manual's $command part lacks the value $value"
    done
  done < <(grep -oE -- '--[a-z-]+ [a-z]+(\|[a-z]+)+' <<<"$usage" || true)
done
grep -q '^\.SH THE WINDOW' "$manual" || fail "the manual does not describe the window"

# Files: each option gets the kind of file it takes.
cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch clip.mp4 talk.srt talk.VTT house.ini notes.txt
check() {
  local expected="$1"; shift
  [ "$(offered "$@" | sort | paste -sd' ')" = "$expected" ] ||
    fail "'velmar_ai_app $*' offers '$(offered "$@" | sort | paste -sd' ')', not '$expected'"
}
check "notes.txt talk.VTT talk.srt" burn --subtitles ""
check "house.ini" burn --settings ""
check "clip.mp4 house.ini notes.txt talk.VTT talk.srt" burn --video ""
check "notes.txt talk.VTT talk.srt" convert ""
check "--only-untranslated" translate --only
check "" transcribe --quality
check "" snapshot --at ""
echo "manual and completion cover: $(paste -sd' ' <<<"$commands")"
