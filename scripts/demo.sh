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
echo
echo
echo "A newsgroup archive in one mailbox file, with a uuencoded and a yEnc file among its messages:"
cp "$top"/examples/news.mbox "$scratch"/
echo "\$ zema news.mbox errors /m /y"
rm -f ZEMA.REP
"$zema" news.mbox errors /m /y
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
"$zema" '*.hqx' errors /h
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
"$zema" '*.msg' errors /a
echo
echo "\$ cat ZEMA.REP"
cat ZEMA.REP
echo
echo
echo "\$ ls -l map.png"
ls -l map.png
