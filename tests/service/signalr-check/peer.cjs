// The other party of a call: the reference SignalR client connected to the
// test service's hub as another user, driven line by line.
//   node peer.cjs ORIGIN TOKEN
// stdin:  {"send": TARGET, "args": [...]} per line: sends that invocation
//         (fire-and-forget), then prints {"sent": TARGET}.
// stdout: {"ready": true} once connected, then {"event": TARGET, "args": [...]}
//         for every call event the hub pushes, in arrival order.
"use strict";
const readline = require("readline");
const signalR = require("@microsoft/signalr");

const [origin, token] = process.argv.slice(2);
const url = `${origin}/hubs/chat?access_token=${encodeURIComponent(token)}`;
const events = ["IncomingCall", "CallAnswered", "CallRejected", "CallEnded", "CallOffer", "CallAnswer", "IceCandidate"];

function say(o) {
  process.stdout.write(JSON.stringify(o) + "\n");
}

async function main() {
  const connection = new signalR.HubConnectionBuilder()
    .withUrl(url, { skipNegotiation: true, transport: signalR.HttpTransportType.WebSockets })
    .configureLogging(signalR.LogLevel.Warning)
    .build();
  // The test hub sends no keep-alive of its own; a quiet stretch between
  // two steps of a test is not a lost server.
  connection.serverTimeoutInMilliseconds = 10 * 60 * 1000;
  for (const name of events) connection.on(name, (...args) => say({ event: name, args }));
  connection.onclose(() => process.exit(3));
  await connection.start();
  say({ ready: true });
  // One line at a time, in order: each send is on the wire before the next.
  const lines = readline.createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (!line.trim()) continue;
    const { send, args } = JSON.parse(line);
    await connection.send(send, ...(args || []));
    say({ sent: send });
  }
  await connection.stop();
}

main().catch((e) => {
  console.error(String((e && e.stack) || e));
  process.exit(1);
});
