#!/bin/sh
# Moc.sh MOC OUT SOURCE [OPTION...] -- [QT INCLUDE...]: moc's output for one
# source, read first without any header (a tenth of the time), and again
# with Qt's headers only where moc then found no class: a few sources (a raw
# string literal holding "#", say) read right only with them.
moc=$1
out=$2
source=$3
shift 3
options=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options="$options $1"
  shift
done
[ $# -gt 0 ] && shift
# shellcheck disable=SC2086 # the options are single words
rm -f "$out"
"$moc" $options -o "$out" "$source" 2>/dev/null && [ -s "$out" ] && exit 0
exec "$moc" "$@" $options -o "$out" "$source"
