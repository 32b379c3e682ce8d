#!/bin/sh
# Runs every benchmark of a Release build folder (make bench).
set -e
build=${1:-build}
echo "== catalogue: catalog_add at growing sizes"
"$build"/catalog_bench
echo
echo "== catalogue memory: peak of whole runs over many one-part articles"
"$build"/catalog_memory
echo
echo "== decoder: one 200 MB file in articles of 5,000 lines, against uudecode"
"$build"/decode_bench "${DECODE_MB:-200}"
echo
echo "== whole runs against uudecode"
"$build"/whole_run
echo
echo "== yEnc data decoder alone, each implementation"
"$build"/yenc_bench "${YENC_MB:-256}"
echo
echo "== yEnc whole runs against a newsreader's decoder (python3-sabyenc)"
"$build"/yenc_whole_run
echo
echo "== BinHex: the stream decoder, the engine and whole runs, against macutils' hexbin"
"$build"/binhex_bench "${BINHEX_MB:-100}"
echo
echo "== mailbox: the message-start search alone, against grep"
"$build"/mbox_bench
echo
echo "== mailbox: whole runs over an archive of 50,000 messages, against the same messages as files and grep"
"$build"/mbox_run
echo
echo "== xxencode (/e) against uuencoded text of the same file, and uudeview over the same xxencoded articles"
"$build"/xx_bench "${XX_MB:-200}"
echo
echo "== MIME whole runs against munpack: 100 messages of a 1 MB attachment, and one 100 MB file in message/partial parts"
"$build"/mime_whole_run
echo
echo "== MIME: uuencoded and yEnc text in ten message/partial parts, against the same text in one message"
"$build"/mime_text_run
