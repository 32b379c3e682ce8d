"""Writes MIME messages made by Python's email package into FOLDER, for the
MIME tests: msg.K is the K-th message, as the default policy (LF) or the
SMTP policy (CR LF) writes it, and FOLDER/expected/NAME each attachment's
bytes as the receiver must get them (a text attachment with LF line ends).
Messages with several attachments, RFC 2231 names (non-ASCII, and long ones
that continue), a quoted-printable text attachment, binary attachments of
several sizes. With "mbox", FOLDER/box.mbox also holds every message,
written by Python's mailbox module.
Usage: python3 mime_email.py FOLDER [mbox]"""
import mailbox
import os
import random
import sys
from email import policy
from email.message import EmailMessage

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

folder = sys.argv[1]
os.makedirs(os.path.join(folder, "expected"), exist_ok=True)
rng = random.Random(7)


def data(size):
    return bytes(rng.randrange(256) for _ in range(size))


def text_lines():
    # Long lines (soft breaks), trailing blanks, '=' and non-ASCII bytes.
    lines = ["plain line", "x = 1 + 2 == 3", "caf\u00e9 cr\u00e8me", "trailing blanks   ",
             "a" * 200, "", "tab\tin the middle\t", "=3D is no escape here"]
    return "\n".join(lines * 3) + "\n"


attachments = [
    [("small.bin", data(1)), ("image001.png", data(5000)), ("notes.txt", text_lines())],
    [("na\u00efve r\u00e9sum\u00e9.bin", data(70001)), ("empty.bin", b"")],
    [("a very long file name that the mailer has to continue over several parameter "
      "sections \u00e4\u00f6\u00fc.dat", data(1000003))],
    [("image001.png", data(300)), ("sizes57.bin", data(57)), ("sizes58.bin", data(58))],
]

messages = []
for k, files in enumerate(attachments, 1):
    for pol, ends in ((policy.default, "lf"), (policy.SMTP, "crlf")):
        msg = EmailMessage(policy=pol)
        msg["From"] = "sender@example.org"
        msg["To"] = "receiver@example.org"
        msg["Subject"] = "files %d (%s)" % (k, ends)
        msg.set_content("Here are the files.\n")
        for name, content in files:
            stem = "%s.%d.%s" % (ends, k, name)
            if isinstance(content, str):
                msg.add_attachment(content, subtype="plain", filename=stem, cte="quoted-printable")
                expected = content.encode("utf-8")
            else:
                msg.add_attachment(content, maintype="application", subtype="octet-stream", filename=stem)
                expected = content
            with open(os.path.join(folder, "expected", stem), "wb") as f:
                f.write(expected)
        messages.append(msg)
        with open(os.path.join(folder, "msg.%d" % len(messages)), "wb") as f:
            f.write(msg.as_bytes())

if len(sys.argv) > 2 and sys.argv[2] == "mbox":
    box = mailbox.mbox(os.path.join(folder, "box.mbox"))
    for msg in messages:
        box.add(msg)
    box.close()
