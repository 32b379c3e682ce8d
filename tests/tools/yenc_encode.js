// Encodes the tests' data files as yEnc posts with the npm package yencode
// (found through NODE_PATH), for the decoder's tests against a real encoder.
// Usage: node yenc_encode.js DIR, where each line of DIR/cases.txt reads
// "DATA LINE PARTSIZE OUT": the file DIR/DATA is posted with lines of LINE
// characters under the name "test DATA", in one post when PARTSIZE is 0, else
// in parts of PARTSIZE bytes; the posts go one after another into DIR/OUT.
'use strict';
const fs = require('fs');
const path = require('path');
const yencode = require('yencode');

const dir = process.argv[2];
for (const entry of fs.readFileSync(path.join(dir, 'cases.txt'), 'latin1').split('\n')) {
    if (entry === '') continue;
    const [data, line, partSize, out] = entry.split(' ');
    const bytes = fs.readFileSync(path.join(dir, data));
    const name = 'test ' + data;
    const posts = [];
    if (Number(partSize) === 0) {
        posts.push(yencode.post(name, bytes, Number(line)));
    } else {
        const size = Number(partSize);
        const parts = Math.ceil(bytes.length / size);
        const encoder = yencode.multi_post(name, bytes.length, parts, Number(line));
        for (let p = 0; p < parts; ++p) posts.push(encoder.encode(bytes.subarray(p * size, (p + 1) * size)));
    }
    // A post ends after its =yend line's last character; articles end with a line end.
    fs.writeFileSync(path.join(dir, out), Buffer.concat(posts.flatMap((post) => [post, Buffer.from('\r\n')])));
}
