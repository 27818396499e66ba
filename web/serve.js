// Serves web/dist/ (or the folder given) on localhost: make web-serve.
// node web/serve.js [DIR] [PORT] [log]; PORT 0 picks a free one. Prints the
// address, and with "log" a line for each request ("GET /kora.wasm 200").
// Each file has a validator (ETag), so that a browser revalidates what it
// keeps (304) instead of loading it again.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || path.join(__dirname, 'dist'));
const port = Number(process.argv[3] || 8080);
const log = process.argv[4] === 'log';
const types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png',
};

const server = http.createServer((req, res) => {
    let name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
        res.writeHead(403).end();
        return;
    }
    const answer = (status) => {
        if (log) console.log(`${req.method} ${name} ${status}`);
        return status;
    };
    fs.stat(file, (err, st) => {
        if (err || !st.isFile()) {
            res.writeHead(answer(404), { 'Content-Type': 'text/plain' }).end('not found\n');
            return;
        }
        const tag = `"${st.size.toString(16)}-${Math.floor(st.mtimeMs).toString(16)}"`;
        const headers = {
            'Content-Type': types[path.extname(file)] || 'application/octet-stream',
            'Cache-Control': 'no-cache',
            ETag: tag,
        };
        if (req.headers['if-none-match'] === tag) {
            res.writeHead(answer(304), headers).end();
            return;
        }
        fs.readFile(file, (err2, data) => {
            if (err2) {
                res.writeHead(answer(404), { 'Content-Type': 'text/plain' }).end('not found\n');
                return;
            }
            res.writeHead(answer(200), headers);
            res.end(data);
        });
    });
});
server.listen(port, '127.0.0.1', () => {
    console.log(`KORA is at http://127.0.0.1:${server.address().port}/`);
});
