#!/bin/sh
# Runs zema over the sample articles in a scratch folder and shows the report.
set -e
zema=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zema-demo.XXXXXX")
cp "$top"/examples/*.txt "$scratch"/
cd "$scratch"
mkdir errors

# Runs zema with the arguments after the first, and stops the demo unless it
# ends with the exit status the first names (2: the summary shows an error).
run_zema() {
    expected=$1
    shift
    status=0
    "$zema" "$@" || status=$?
    echo "(exit status $status)"
    [ "$status" -eq "$expected" ] || { echo "expected exit status $expected" >&2; exit 1; }
}

echo "In the scratch folder $scratch:"
echo "\$ zema '*.txt' errors"
run_zema 2 '*.txt' errors
echo
echo "\$ cat ZEMA.REP"
cat ZEMA.REP
echo
echo
echo "\$ ls -l . errors"
ls -l . errors
echo
echo
echo "A newsgroup archive in one mailbox file, with a uuencoded and a yEnc file among its messages:"
cp "$top"/examples/news.mbox "$scratch"/
echo "\$ zema news.mbox errors /m /y"
rm -f ZEMA.REP
run_zema 0 news.mbox errors /m /y
echo
echo "\$ cat ZEMA.REP"
cat ZEMA.REP
echo
echo
echo "\$ ls -l uu.bin y.bin"
ls -l uu.bin y.bin
echo
echo
echo "A Macintosh file BinHexed in three parts, with its resource fork:"
cp "$top"/examples/*.hqx "$scratch"/
echo "\$ zema '*.hqx' errors /h"
rm -f ZEMA.REP
run_zema 0 '*.hqx' errors /h
echo
echo "\$ cat ZEMA.REP"
cat ZEMA.REP
echo
echo
echo "\$ ls -l 'Harbour Notes' 'Harbour Notes.rsrc'"
ls -l 'Harbour Notes' 'Harbour Notes.rsrc'
echo
echo
echo "A picture that a mail client sent as three MIME message/partial parts:"
cp "$top"/examples/*.msg "$scratch"/
echo "\$ zema '*.msg' errors /a"
rm -f ZEMA.REP
run_zema 0 '*.msg' errors /a
echo
echo "\$ cat ZEMA.REP"
cat ZEMA.REP
echo
echo
echo "\$ ls -l map.png"
ls -l map.png
echo
echo "Everything above stays in $scratch for you to look at; rm -r it when done."
