# Encodes the tests' data files as yEnc posts with Debian's python3-yenc, for
# the decoder's tests against a real encoder. The module encodes data lines
# of 128 characters and gives the CRC-32; the keyword lines are written here.
# Usage: /usr/bin/python3 yenc_encode.py DIR, where each line of DIR/cases.txt
# reads "DATA LINE PARTSIZE OUT" as for yenc_encode.js (LINE must be 128).
import os
import sys

import yenc


def encoded(data):
    """The data lines of `data` and their CRC-32 in hex."""
    encoder = yenc.Encoder()
    encoder.feed(data)
    encoder.terminate()
    return encoder.getEncoded(), encoder.getCrc32()


def main(folder):
    with open(os.path.join(folder, "cases.txt"), encoding="latin-1") as cases:
        for entry in cases.read().split("\n"):
            if not entry:
                continue
            data_name, line, part_size, out_name = entry.split(" ")
            if int(line) != 128:
                sys.exit("python3-yenc writes lines of 128 characters only")
            with open(os.path.join(folder, data_name), "rb") as f:
                data = f.read()
            name = ("test " + data_name).encode("latin-1")
            size = int(part_size)
            posts = []
            if size == 0:
                lines, crc = encoded(data)
                posts.append(b"=ybegin line=128 size=%d name=%s\r\n" % (len(data), name) + lines +
                             b"=yend size=%d crc32=%s\r\n" % (len(data), crc.encode()))
            else:
                total = (len(data) + size - 1) // size
                whole_crc = encoded(data)[1]
                for part in range(total):
                    piece = data[part * size:(part + 1) * size]
                    lines, crc = encoded(piece)
                    tail = b" crc32=%s" % whole_crc.encode() if part + 1 == total else b""
                    posts.append(b"=ybegin part=%d total=%d line=128 size=%d name=%s\r\n"
                                 % (part + 1, total, len(data), name) +
                                 b"=ypart begin=%d end=%d\r\n" % (part * size + 1, part * size + len(piece)) + lines +
                                 b"=yend size=%d part=%d pcrc32=%s%s\r\n" % (len(piece), part + 1, crc.encode(), tail))
            with open(os.path.join(folder, out_name), "wb") as f:
                f.write(b"".join(posts))


if __name__ == "__main__":
    main(sys.argv[1])
