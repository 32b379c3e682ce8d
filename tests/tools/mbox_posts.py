"""Writes a newsgroup archive as a mailbox into FOLDER, with a real mail tool,
for the end-to-end tests of mailbox files. Its messages: discussion (with
"From " lines in bodies, which the tool quotes), one without a Subject line,
a file uuencoded by sharutils' uuencode and posted in three parts (the last
holding only its last data line and "end"), and a file yEnc-encoded with
python3-yenc in two parts. The originals go beside it as uu.bin and y.bin.
TOOL is python (mailbox.mbox) or formail; ENDS is lf or crlf.
Usage: /usr/bin/python3 mbox_posts.py FOLDER TOOL ENDS"""
import email
import mailbox
import os
import random
import subprocess
import sys

import yenc

folder, tool, ends = sys.argv[1], sys.argv[2], sys.argv[3]
rng = random.Random(20261224)
uu_data = bytes(rng.randrange(256) for _ in range(9000))
y_data = bytes(rng.randrange(256) for _ in range(20000)) + b"=\r\n\x00\x1a.\t " * 50
with open(os.path.join(folder, "uu.bin"), "wb") as f:
    f.write(uu_data)
with open(os.path.join(folder, "y.bin"), "wb") as f:
    f.write(y_data)

# sharutils writes: the begin line, data lines, "`", "end".
uu_lines = subprocess.run(["uuencode", "uu.bin"], input=uu_data, stdout=subprocess.PIPE,
                          check=True).stdout.split(b"\n")
uu_lines = [line for line in uu_lines if line not in (b"", b"`")]
uu_parts = [uu_lines[:80], uu_lines[80:-2], uu_lines[-2:]]


def y_part(number, total, data, begin):
    encoder = yenc.Encoder()
    encoder.feed(data)
    encoder.terminate()
    body = encoder.getEncoded().replace(b"\r\n", b"\n")
    return (b"=ybegin part=%d total=%d line=128 size=%d name=y.bin\n" % (number, total, len(y_data)) +
            b"=ypart begin=%d end=%d\n" % (begin + 1, begin + len(data)) + body +
            b"=yend size=%d part=%d pcrc32=%s\n" % (len(data), number, encoder.getCrc32().encode()))


half = len(y_data) // 2
messages = [
    (b"Subject: Re: what is new\n", b"From the look of it, nothing.\n\nFrom here on, quoted:\n> From you\n"),
    (b"Subject: uu.bin (1/3)\n", b"Here it comes.\n" + b"\n".join(uu_parts[0]) + b"\n"),
    (b"Date: Mon, 1 Jan 2024 00:00:00 +0000\n", b"A message without a subject line.\n"),
    (b"Subject: uu.bin (2/3)\n", b"\n".join(uu_parts[1]) + b"\n"),
    (b"Subject: [1/2] - \"y.bin\" yEnc (1/2)\n", y_part(1, 2, y_data[:half], 0)),
    (b"Subject: uu.bin (3/3)\n", b"\n".join(uu_parts[2]) + b"\n"),
    (b"Subject: thanks\n", b"From all of us.\n"),
    (b"Subject: [2/2] - \"y.bin\" yEnc (2/2)\n", y_part(2, 2, y_data[half:], half)),
]
# The module writes its own line ends (CR LF once told so); formail keeps the message's.
newline = b"\r\n" if ends == "crlf" and tool == "formail" else b"\n"
raws = [(b"From: poster%d@example.org\n" % k + header + b"\n" + body).replace(b"\n", newline)
        for k, (header, body) in enumerate(messages, 1)]
path = os.path.join(folder, "news.mbox")
if tool == "python":
    if ends == "crlf":
        mailbox.linesep = b"\r\n"
    box = mailbox.mbox(path)
    for k, raw in enumerate(raws, 1):
        box.add(raw if k % 2 else email.message_from_bytes(raw))
    box.close()
else:
    joined = b"".join(subprocess.run(["formail"], input=raw, stdout=subprocess.PIPE, check=True).stdout
                      for raw in raws)
    with open(path, "wb") as f:
        subprocess.run(["formail", "-s"], input=joined, stdout=f, check=True)
