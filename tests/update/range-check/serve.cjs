// An independent Range-capable file server for the updater's resume check:
// npm "send" (pinned by the lock file) serves ROOT on 127.0.0.1. Prints the
// port as one line, then one JSON line per request with its Range header.
//   node serve.cjs ROOT
"use strict";
const http = require("http");
const send = require("send");

const root = process.argv[2];
const server = http.createServer((req, res) => {
  console.log(JSON.stringify({ path: req.url, range: req.headers.range || "" }));
  send(req, decodeURIComponent(new URL(req.url, "http://x").pathname), { root }).pipe(res);
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
// Ends with its parent's pipe, so a failed test leaves no server behind.
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
