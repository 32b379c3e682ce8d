"""Writes a mailbox with formail (Debian: procmail) into FOLDER: msg.K is
the K-th sample message as formail makes it a mailbox of one (a "From "
line in front, the body's "From " lines quoted), box.mbox all of them
joined by formail's own split, body.K the body as it must come back once
unquoted. ENDS is lf, or crlf for messages with CR LF line ends.
Usage: python3 formail_mbox.py FOLDER lf|crlf"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mail_samples import samples  # noqa: E402

folder, ends = sys.argv[1], sys.argv[2]
newline = b"\r\n" if ends == "crlf" else b"\n"
joined = b""
for k, (header, body) in enumerate(samples(), 1):
    raw = (header + b"\n" + body).replace(b"\n", newline)
    one = subprocess.run(["formail"], input=raw, stdout=subprocess.PIPE, check=True).stdout
    with open(os.path.join(folder, "msg.%d" % k), "wb") as f:
        f.write(one)
    with open(os.path.join(folder, "body.%d" % k), "wb") as f:
        f.write(body.replace(b"\n", newline))
    joined += one
with open(os.path.join(folder, "box.mbox"), "wb") as f:
    subprocess.run(["formail", "-s"], input=joined, stdout=f, check=True)
