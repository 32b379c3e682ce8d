# The peer of bench/yenc_whole_run.cpp: decodes yEnc articles as a newsreader
# does, with Debian's python3-sabyenc (a SIMD decoder that newsreaders use):
# each saved article read whole and handed over as one chunk to
# sabyenc3.decode_usenet_chunks, which finds the =ybegin line, decodes the
# data and checks the part's CRC; the decoded parts are written in order to
# one file.
# Usage: /usr/bin/python3 sabyenc_decode.py OUTPUT ARTICLE...
import sys

import sabyenc3


def main(output, articles):
    with open(output, "wb") as out:
        for name in articles:
            with open(name, "rb") as f:
                chunk = f.read()
            data, _, crc_correct = sabyenc3.decode_usenet_chunks([chunk])
            if not crc_correct:
                sys.exit("%s: CRC-32 does not match" % name)
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
