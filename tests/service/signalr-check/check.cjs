// Connects the reference SignalR client to the test service's hub: handshake,
// one event pushed by the hub, a fire-and-forget send and an invocation that
// the hub completes. Prints one JSON line per step on stdout.
//   node check.cjs ORIGIN TOKEN
"use strict";
const signalR = require("@microsoft/signalr");

const [origin, token] = process.argv.slice(2);
// The token goes in the query, as the desktop client sends it.
const url = `${origin}/hubs/chat?access_token=${encodeURIComponent(token)}`;

function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

async function main() {
  const connection = new signalR.HubConnectionBuilder()
    .withUrl(url, { skipNegotiation: true, transport: signalR.HttpTransportType.WebSockets })
    .configureLogging(signalR.LogLevel.Warning)
    .build();
  const pushed = new Promise((resolve) => connection.on("CheckEvent", (...args) => resolve(args)));

  await within(10000, "the handshake", connection.start());
  // Under node the package connects through its "ws" dependency (node 20
  // has no WebSocket of its own); check that it really loaded it.
  const socket = Object.keys(require.cache).some((k) => k.includes("/node_modules/ws/")) ? "ws" : "other";
  console.log(JSON.stringify({ step: "connected", state: connection.state, socket }));

  const event = await within(10000, "the pushed event", pushed);
  await connection.send("CheckSend", "привет", 42, { nested: [true, null] });
  const result = await within(10000, "the completion", connection.invoke("CheckInvoke", "ping"));
  await connection.stop();
  console.log(JSON.stringify({ step: "done", event, result }));
}

main().catch((e) => {
  console.error(String((e && e.stack) || e));
  process.exit(1);
});
