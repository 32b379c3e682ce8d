"""Writes the messages in the files MSG... into the mailbox OUT with Python's
mailbox.mbox, as a mail program would keep them (its "From " lines, its
quoting of "From " lines in bodies).
Usage: python3 mailbox_of.py OUT MSG..."""
import mailbox
import sys

box = mailbox.mbox(sys.argv[1])
for name in sys.argv[2:]:
    with open(name, "rb") as f:
        box.add(f.read())
box.close()
