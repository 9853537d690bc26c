#!/bin/sh
# Makes a manual page from a program's --help and --version with help2man, then puts it into the
# shape a Debian user looks for with tidy_man.pl (the sections' order, EXIT STATUS, Qt's stock
# option texts replaced, tables; the line of --help that names the folder in use on this machine
# becomes the rule that an installed copy follows). INCLUDE (help2man's include format) adds
# what --help does not hold: the program's own words for Qt's options, ENVIRONMENT, FILES, EXIT
# STATUS, EXAMPLES, SEE ALSO.
# Usage: make_man.sh PROGRAM NAME VERSION OUT [INCLUDE]
set -eu
program=$1 name=$2 version=$3 out=$4 include=${5:-}
QT_QPA_PLATFORM=offscreen help2man --no-info --no-discard-stderr --section=1 --name="$name" \
    --version-string="$version" ${include:+--include="$include"} --output="$out.tmp" "$program"
perl "$(dirname "$0")/tidy_man.pl" "$out.tmp" >"$out.new"
mv "$out.new" "$out"
rm -f "$out.tmp"
