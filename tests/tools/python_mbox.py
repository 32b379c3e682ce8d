"""Writes a mailbox with Python's mailbox.mbox into FOLDER: box.mbox holds
every sample message, msg.K the K-th alone as the module writes it (a
mailbox of one), body.K its body as it must come back once unquoted.
ENDS is lf, or crlf for the CR LF files the module writes where that is
the system's line end. Odd messages go in as bytes, even ones as
email.message.Message objects (the module's two ways of quoting).
Usage: python3 python_mbox.py FOLDER lf|crlf"""
import email
import mailbox
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mail_samples import samples  # noqa: E402

folder, ends = sys.argv[1], sys.argv[2]
if ends == "crlf":
    mailbox.linesep = b"\r\n"
box = mailbox.mbox(os.path.join(folder, "box.mbox"))
for k, (header, body) in enumerate(samples(), 1):
    raw = b"From sender%d@example.com Mon Jan  1 00:00:%02d 2024\n" % (k, k) + header + b"\n" + body
    message = raw if k % 2 == 1 else email.message_from_bytes(raw)
    box.add(message)
    one = mailbox.mbox(os.path.join(folder, "msg.%d" % k))
    one.add(message)
    one.close()
    with open(os.path.join(folder, "body.%d" % k), "wb") as f:
        f.write(body.replace(b"\n", mailbox.linesep))
box.close()
