#!/usr/bin/env bash
# Writes a program's manual page (section 1, gzip -9n) from its own --help
# and --version, so the page cannot drift from the program. A program whose
# help lists "commands:" gets one subsection per command, from
# "PROGRAM COMMAND --help".
#
# manual_page.sh OUTPUT.1.gz -- [EMULATOR...] PROGRAM
set -euo pipefail

output="$1"
[ "$2" = "--" ] || { echo "manual_page.sh: usage: manual_page.sh OUTPUT -- [EMULATOR...] PROGRAM" >&2; exit 2; }
shift 2
program=("$@")
name=$(basename "${program[-1]}")

help=$("${program[@]}" --help)
version=$("${program[@]}" --version)
commands=$(awk '/^commands:$/ { listing = 1; next } listing && /^$/ { exit }
                listing && /^  [a-z]/ { print $1 }' <<<"${help}")

# Roff for one help text: "usage:" lines to SYNOPSIS (marked with a tab),
# paragraphs as text, "  --option VALUE  text" and "  command  text" items
# as tagged paragraphs, their continuation lines joined to them.
to_roff() {
  awk '
    function escape(text) {
      gsub(/\\/, "\\e", text)
      gsub(/-/, "\\-", text)
      sub(/^[.'\'']/, "\\\\&&", text)
      return text
    }
    /^usage: / { sub(/^usage: /, ""); print "\t" escape($0); next }
    /^$/ { if (!fresh) print ".PP"; fresh = 1; next }
    /^[a-z]+:$/ { if (!fresh) print ".PP"; print ".B " escape($0); fresh = 0; next }
    /^  [-a-z]/ {
      tag = $0; sub(/^  /, "", tag); text = ""
      if (match(tag, /   */)) { text = substr(tag, RSTART + RLENGTH); tag = substr(tag, 1, RSTART - 1) }
      print ".TP"; print "\\fB" escape(tag) "\\fR"
      if (text != "") print escape(text)
      fresh = 0; next
    }
    /^   / { sub(/^ +/, ""); print escape($0); next }
    { print escape($0); fresh = 0 }
  '
}

# The NAME line: the first sentence of the help after its usage line.
summary=$(awk 'NR == 1 { next } /^  / { exit } NF { text = text (text == "" ? "" : " ") $0 }
               !NF && text != "" { exit }
               END { sub(/\. .*/, "", text); sub(/\.$/, "", text); print text }' <<<"${help}")
summary="$(tr '[:upper:]' '[:lower:]' <<<"${summary:0:1}")${summary:1}"

page=$(
  echo ".TH ${name^^} 1 \"\" \"${version}\" \"User Commands\""
  echo ".SH NAME"
  echo "${name} \\- $(sed 's/-/\\-/g' <<<"${summary}")"
  body=$(to_roff <<<"${help}")
  sections=()
  for command in ${commands}; do
    sections+=("$(echo ".SS ${command}"; "${program[@]}" "${command}" --help | to_roff)")
  done
  echo ".SH SYNOPSIS"
  echo ".nf"
  if [ -n "${commands}" ]; then printf '%s\n' "${sections[@]}" | sed -n 's/^\t//p'
  else sed -n 's/^\t//p' <<<"${body}"; fi
  echo ".fi"
  echo ".SH DESCRIPTION"
  grep -v $'^\t' <<<"${body}" | sed '1{/^\.PP$/d}'
  if [ -n "${commands}" ]; then
    echo ".SH COMMANDS"
    printf '%s\n' "${sections[@]}" | grep -v $'^\t'
  fi
)
mkdir -p "$(dirname "${output}")"
gzip -9n <<<"${page}" >"${output}"
