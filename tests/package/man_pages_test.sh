#!/bin/bash
# The manual pages of this build as man shows them: each has the sections a reader looks for, in
# order; groff, man and lexgrog read them without a warning; Qt's stock option texts are gone and
# its own options are not shown as the program's; the simulator's settings at start are a table
# (tbl) that holds every line of its --help, value for value. Skipped (77) without help2man.
# Usage: man_pages_test.sh MAN_DIR KZ_ORBA_SIM
set -uo pipefail
man_dir=$1 sim=$2
fail() { echo "FAIL: $*"; exit 1; }
command -v help2man >/dev/null || { echo "skipped: help2man is not installed"; exit 77; }
for tool in man groff lexgrog col; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# page | its top-level sections, in order
expected=(
    "kz-orba-ctrl|NAME,SYNOPSIS,DESCRIPTION,OPTIONS,ENVIRONMENT,FILES,EXIT STATUS,EXAMPLES,SEE ALSO"
    "kz-orba-cli|NAME,SYNOPSIS,DESCRIPTION,OPTIONS,ENVIRONMENT,FILES,EXIT STATUS,EXAMPLES,SEE ALSO"
    "kz-orba-sim|NAME,SYNOPSIS,DESCRIPTION,OPTIONS,FILES,EXIT STATUS,EXAMPLES,SEE ALSO"
)
# The text of one section of a rendered page: from its heading to the next.
section() { awk -v s="$2" '/^[A-Z]/ { on = ($0 == s); next } on' <<<"$1"; }

for row in "${expected[@]}"; do
    page=${row%%|*} want=${row#*|}
    file=$man_dir/$page.1
    [ -f "$file" ] || fail "no manual page $file"
    for flags in "" "-t"; do
        warnings=$(groff $flags -man -Tutf8 -ww -z "$file" 2>&1)
        [ -z "$warnings" ] || fail "groff $flags -man -ww $page: $warnings"
    done
    warnings=$(man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
    whatis=$(lexgrog "$file") || fail "lexgrog cannot read $page: $whatis"
    [[ $whatis == "$file: \"$page - "?* ]] || fail "lexgrog $page: $whatis"

    text=$(MANWIDTH=100 man -P cat -l "$file" 2>/dev/null | col -bx)
    got=$(grep -E '^[A-Z][A-Z ]*$' <<<"$text" | paste -sd, -)
    [ "$got" = "$want" ] || fail "$page's sections: $got; wanted $want"
    for word in "Displays help on commandline options" "Displays help including Qt specific options" \
        "Displays version information" "help2man"; do
        ! grep -qF "$word" <<<"$text" || fail "$page still says \"$word\""
    done
    # Each option once, and none of Qt's own as an entry of the program's.
    options=$(section "$text" OPTIONS)
    for entry in "-h, --help" "--help-all"; do
        [ "$page" = kz-orba-cli ] && [ "$entry" = --help-all ] && continue
        [ "$(grep -cE -- "^ {7}$entry( |$)" <<<"$options")" = 1 ] || fail "$page: \"$entry\" is not described once"
    done
    ! grep -qE -- '^ {7}-{1,2}(platform|display|qmljsdebugger|style)\b' <<<"$options" \
        || fail "$page lists one of Qt's own options as its own"
    [ -n "$(section "$text" 'EXIT STATUS' | grep -E '^ {7}0 ')" ] || fail "$page: EXIT STATUS does not say what 0 means"
done

# The simulator's settings at start: a table of every line of its --help, in order.
file=$man_dir/kz-orba-sim.1
[ "$(head -1 "$file")" = "'\\\" t" ] || fail "kz-orba-sim.1 does not ask man for tbl"
rows=$(awk '/^\.SS "Settings at start"/ { s = 1 } s && /^\.TS/ { t = 1; next } t && /^\.TE/ { exit }
    t && /\|/ && !/^Prefix\|/ && !/^tab/' "$file")
[ -n "$rows" ] || fail "kz-orba-sim.1 has no table under \"Settings at start\""
help=$(QT_QPA_PLATFORM=offscreen "$sim" --help | sed -n 's/^  \(WP_[A-Za-z]*\[\) *\(.*\)$/\1|\2/p' | sed 's/\\/\\e/g')
[ "$(wc -l <<<"$help")" -ge 20 ] || fail "kz-orba-sim --help lists no settings at start"
[ "$rows" = "$help" ] || fail "the table differs from kz-orba-sim --help:
$(diff <(echo "$help") <(echo "$rows"))"
text=$(MANWIDTH=100 man -P cat -l "$file" 2>/dev/null | col -bx)
grep -qE '^ +WP_Aspect\[ +Full$' <<<"$text" || fail "man kz-orba-sim shows no row \"WP_Aspect[  Full\""
echo "manual pages checked"
