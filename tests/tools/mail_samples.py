"""Sample messages for the mailbox tests, as (header, body) pairs of bytes
with LF line ends: "From " lines in bodies (first, after an empty line, and
"From" without a blank), no Subject line, uuencoded data, byte 26 and a
lone CR, an empty body."""
import binascii


def uuencoded(name, data):
    lines = [b"begin 644 " + name]
    for at in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[at:at + 45]).rstrip(b"\n"))
    return b"\n".join(lines + [b"`", b"end"]) + b"\n"


def samples():
    data = bytes(range(256)) * 4
    return [
        (b"From: alice@example.com\nSubject: plain talk\n",
         b"Just a line.\n\nAnd a paragraph\nof two lines.\n"),
        (b"From: bob@example.com\nSubject: From lines\n",
         b"From the first line of the body\nmiddle\nFrom a line after another\n\n"
         b"From a line after an empty one\nFrom\nFrom:colon\n"),
        (b"From: carol@example.com\nDate: Mon, 1 Jan 2024 00:00:00 +0000\n",
         b"No subject line in this one.\n\nFrom here it goes on.\n"),
        (b"From: dave@example.com\nSubject: data.bin (1/1)\n",
         b"From the sender:\n\n" + uuencoded(b"data.bin", data) + b"\nFrom the end\n"),
        (b"From: erin@example.com\nSubject: odd bytes\n",
         b"a byte 26 \x1a in a line\n\x1a\n\nFrom after a byte 26\na lone\rCR\n"),
        (b"From: frank@example.com\nSubject: empty body\n", b""),
    ]
