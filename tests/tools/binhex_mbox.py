"""Writes news.mbox into FOLDER with Python's mailbox.mbox: discussion
messages (separator lines of BinHex table characters, "From " lines in
bodies, which the module quotes) and the three BinHex parts FOLDER/part1
to part3, posted out of order. ENDS is lf, or crlf for the CR LF files the
module writes where that is the system's line end.
Usage: /usr/bin/python3 binhex_mbox.py FOLDER lf|crlf"""
import email
import mailbox
import os
import sys

folder, ends = sys.argv[1], sys.argv[2]
parts = []
for k in (1, 2, 3):
    with open(os.path.join(folder, "part%d" % k), "rb") as f:
        parts.append(f.read())
messages = [
    (b"Subject: Re: which Mac tool?\n", b"From what I hear, the old one.\n-----\n*****\n--\n-- \nA poster\n"),
    (b"Subject: fix.hqx (1/3)\n", b"Here it comes.\n\n" + parts[0]),
    (b"Subject: thanks\n", b"From all of us.\n" + b"-" * 31 + b"\n"),
    (b"Subject: fix.hqx (3/3)\n", parts[2] + b"\n-- \nThe poster\n"),
    (b"Subject: fix.hqx (2/3)\n", parts[1]),
    (b"Subject: Re: fix.hqx (1/3)\n", b"> Here it comes.\nFrom me, thanks.\n"),
]
if ends == "crlf":
    mailbox.linesep = b"\r\n"
box = mailbox.mbox(os.path.join(folder, "news.mbox"))
for k, (header, body) in enumerate(messages, 1):
    raw = b"From: poster%d@example.org\n" % k + header + b"\n" + body
    box.add(raw if k % 2 else email.message_from_bytes(raw))
box.close()
