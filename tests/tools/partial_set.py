"""Writes a message/partial set made with Python's email package into FOLDER:
a multipart/mixed message (a text, then the files FOLDER/NAME as
attachments; NAME+md5 with the Content-MD5 of its bytes), its bytes cut into
PARTS parts of about equal size, inside lines, each saved as FOLDER/part.K
after the message/partial headers of the set ID.
Usage: python3 partial_set.py FOLDER ID PARTS NAME[+md5]..."""
import base64
import hashlib
import os
import sys
from email import policy
from email.message import EmailMessage

folder, set_id, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
message = EmailMessage()
message["From"] = "sender@example.org"
message["Subject"] = "files"
message.set_content("The files.\n")
for arg in sys.argv[4:]:
    name, _, md5 = arg.partition("+")
    with open(os.path.join(folder, name), "rb") as f:
        data = f.read()
    message.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    if md5:
        message.get_payload()[-1]["Content-MD5"] = base64.b64encode(hashlib.md5(data).digest()).decode()
whole = message.as_bytes(policy=policy.default)
for k in range(1, parts + 1):
    head = (
        "From: sender@example.org\nSubject: files (%d/%d)\nMIME-Version: 1.0\n"
        'Content-Type: message/partial; id="%s"; number=%d; total=%d\n\n' % (k, parts, set_id, k, parts)
    )
    with open(os.path.join(folder, "part.%d" % k), "wb") as f:
        f.write(head.encode() + whole[len(whole) * (k - 1) // parts : len(whole) * k // parts])
