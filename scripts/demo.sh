#!/bin/sh
# Runs zema over the sample articles in a scratch folder and shows the report.
set -e
zema=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zema-demo.XXXXXX")
cp "$top"/examples/*.txt "$scratch"/
cd "$scratch"
mkdir errors
echo "In the scratch folder $scratch:"
echo "\$ zema '*.txt' errors"
"$zema" '*.txt' errors
echo
echo "\$ cat ZEMA.REP"
cat ZEMA.REP
echo
echo
echo "\$ ls -l . errors"
ls -l . errors
