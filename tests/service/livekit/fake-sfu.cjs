// A fake LiveKit media server for the desktop client's group calls, built on
// the protocol's own package (@livekit/protocol) and ws. It carries no media:
// it speaks the signal protocol, decodes and records every request, and lets
// a test or the demo script the other participants.
//
//   node fake-sfu.cjs [--token T] [--scene demo] [--detached]
//     Listens on 127.0.0.1 (a free port) and prints {"port": N} as the first
//     line on stdout, then one JSON line per event: {"in": {...}} for each
//     decoded request, {"out": {...}} for what it sent, {"conn": {...}} for
//     upgrades and closes.
//
// "/rtc" takes the upgrade only with the right token (else 401) and the
// client's four fixed query items (else 400). On open it sends the join
// response, then a subscriber offer whose video sections carry
// "a=msid:<participant sid> <track sid>" for every remote video track, and a
// trickle for the subscriber. add_track is answered with track_published, the
// publisher's offer with an answer and a trickle for the publisher, ping with
// pong_resp.
//
// Control, as JSON lines on stdin or POST /control with a JSON body:
//   {"do":"set", "pingInterval":N, "selfJoinedAt":N, "published":"normal"|"late"|"reversed",
//    "screenRepeat":"answer"|"ignore", "silent":bool, "token":T}
//       late: track_published for audio0 waits until video0 is added;
//       reversed: both wait and go out video0 first; silent: the socket opens
//       and nothing is ever sent (no join, no pong)
//   {"do":"reset"}                   the settings' defaults, nobody in the room
//   {"do":"join"|"update", "participant":{sid, identity, name, joinedAt,
//    state, tracks:[{sid, type, source, muted}]}}  upsert, announce, re-offer
//   {"do":"gone", "sid":S}           state 3, announce, re-offer without it
//   {"do":"speakers", "speakers":[{sid, active}]}
//   {"do":"servermute", "track":"audio"|"video"|SID, "muted":bool}
//   {"do":"leave"}                   a leave, then the server closes
//   {"do":"pong"}                    an unasked pong_resp
//   {"do":"offer"}                   a new subscriber offer
//   {"do":"drop"}                    an abrupt close (no close frame)
//   {"do":"quiet"}                   stops sending anything, pongs included
// GET /log answers every event so far as a JSON array.
"use strict";
const http = require("http");
const { WebSocketServer } = require("ws");
const lk = require("@livekit/protocol");

const State = lk.ParticipantInfo_State;
const defaults = { token: "fake-media-token", pingInterval: 5, selfJoinedAt: 150, published: "normal", screenRepeat: "answer", silent: false };
const settings = { ...defaults };
const log = [];
const participants = new Map(); // sid -> plain participant
let client = null;
let quiet = false;
let offerVersion = 0;
let trackSerial = 0;
let held = []; // track_published held back by "late" or "reversed"
const own = new Map(); // cid -> track sid of the client's tracks

function arg(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}
if (arg("--token")) defaults.token = settings.token = arg("--token");

function note(entry) {
  log.push(entry);
  process.stdout.write(JSON.stringify(entry, (k, v) => (typeof v === "bigint" ? Number(v) : v)) + "\n");
}

function participantInfo(p) {
  return new lk.ParticipantInfo({
    sid: p.sid, identity: p.identity || "", name: p.name || "",
    state: p.state === undefined ? State.ACTIVE : p.state,
    joinedAt: BigInt(p.joinedAt || 0),
    tracks: (p.tracks || []).map((t) => new lk.TrackInfo({
      sid: t.sid, type: t.type || 0, source: t.source || 0, muted: !!t.muted,
    })),
  });
}

function sendResponse(kase, value, what) {
  if (!client || quiet || settings.silent) return;
  client.send(new lk.SignalResponse({ message: { case: kase, value } }).toBinary());
  note({ out: { kind: kase, ...(what || {}) } });
}

function candidate(n) {
  return JSON.stringify({ candidate: `candidate:${n} 1 udp 2122260223 127.0.0.1 ${50000 + n} typ host`, sdpMid: "0", sdpMLineIndex: 0 });
}

// The subscriber offer: an audio section, then one video section per remote video track.
function subscriberOffer() {
  offerVersion += 1;
  let sdp = `v=0\r\no=- 4242 ${offerVersion} IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n`;
  sdp += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\na=rtpmap:111 opus/48000/2\r\n";
  let mid = 1;
  const tracks = [];
  for (const p of participants.values()) {
    for (const t of p.tracks || []) {
      if (t.type !== 1) continue;
      sdp += `m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:${mid++}\r\na=sendonly\r\n`;
      sdp += `a=msid:${p.sid} ${t.sid}\r\na=rtpmap:96 VP8/90000\r\n`;
      tracks.push(`${p.sid} ${t.sid}`);
    }
  }
  sendResponse("offer", new lk.SessionDescription({ type: "offer", sdp }), { tracks });
  sendResponse("trickle", new lk.TrickleRequest({ candidateInit: candidate(2), target: lk.SignalTarget.SUBSCRIBER }), { target: 1 });
}

function announce(list) {
  sendResponse("update", new lk.ParticipantUpdate({ participants: list.map(participantInfo) }),
    { sids: list.map((p) => p.sid), states: list.map((p) => (p.state === undefined ? State.ACTIVE : p.state)) });
}

function published(cid, track) {
  sendResponse("trackPublished", new lk.TrackPublishedResponse({ cid, track }), { cid, sid: track.sid });
}

function onAddTrack(r) {
  const again = own.has(r.cid);
  if (again && settings.screenRepeat === "ignore") return;
  const sid = again ? own.get(r.cid) : `TR_${r.cid}_${++trackSerial}`;
  own.set(r.cid, sid);
  const track = new lk.TrackInfo({ sid, type: r.type, source: r.source, muted: r.muted, width: r.width, height: r.height });
  if (settings.published === "normal") {
    published(r.cid, track);
    return;
  }
  held.push([r.cid, track]);
  if (r.cid !== "video0") return;
  if (settings.published === "reversed") held.reverse();
  for (const [cid, t] of held) published(cid, t);
  held = [];
}

function onRequest(bytes) {
  let req;
  try {
    req = lk.SignalRequest.fromBinary(new Uint8Array(bytes));
  } catch (e) {
    note({ in: { kind: "undecodable", error: e.message } });
    return;
  }
  const m = req.message;
  const v = m.value;
  switch (m.case) {
    case "addTrack":
      note({ in: { kind: "addTrack", cid: v.cid, name: v.name, type: v.type, source: v.source, width: v.width,
        height: v.height, muted: v.muted, layers: v.layers.map((l) => ({ quality: l.quality, width: l.width, height: l.height, bitrate: l.bitrate })) } });
      onAddTrack(v);
      break;
    case "offer":
      note({ in: { kind: "offer", type: v.type, bytes: v.sdp.length } });
      sendResponse("answer", new lk.SessionDescription({ type: "answer", sdp: `v=0\r\no=- 4243 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=recvonly\r\n` }));
      sendResponse("trickle", new lk.TrickleRequest({ candidateInit: candidate(1), target: lk.SignalTarget.PUBLISHER }), { target: 0 });
      break;
    case "answer":
      note({ in: { kind: "answer", type: v.type, bytes: v.sdp.length } });
      break;
    case "trickle":
      note({ in: { kind: "trickle", target: v.target, candidateInit: v.candidateInit } });
      break;
    case "trackSetting":
      note({ in: { kind: "trackSetting", trackSids: v.trackSids, quality: v.quality, width: v.width, height: v.height, disabled: v.disabled } });
      break;
    case "mute":
      note({ in: { kind: "mute", sid: v.sid, muted: v.muted } });
      break;
    case "leave":
      note({ in: { kind: "leave" } });
      break;
    case "ping":
      note({ in: { kind: "ping" } });
      sendResponse("pongResp", new lk.Pong({ lastPingTimestamp: v, timestamp: BigInt(Date.now()) }));
      break;
    default:
      note({ in: { kind: m.case || "empty" } });
  }
}

function onOpen(ws) {
  if (client) client.terminate();
  client = ws;
  quiet = false;
  held = [];
  own.clear();
  ws.on("message", (data, binary) => {
    if (ws !== client) return;
    if (!binary) {
      note({ in: { kind: "text" } });
      return;
    }
    onRequest(data);
  });
  ws.on("close", (code) => {
    note({ conn: { kind: "closed", code } });
    if (ws === client) client = null;
  });
  sendResponse("join", new lk.JoinResponse({
    room: new lk.Room({ sid: "RM_fake", name: "fake" }),
    participant: participantInfo({ sid: "PA_self", identity: "self", joinedAt: settings.selfJoinedAt }),
    otherParticipants: [...participants.values()].map(participantInfo),
    iceServers: [new lk.ICEServer({ urls: ["turn:127.0.0.1:3478"], username: "fake", credential: "secret" })],
    pingInterval: settings.pingInterval,
    pingTimeout: settings.pingInterval * 3,
  }), { others: [...participants.keys()] });
  subscriberOffer();
}

function control(c) {
  switch (c.do) {
    case "set":
      for (const k of Object.keys(c)) if (k !== "do") settings[k] = c[k];
      break;
    case "reset":
      Object.assign(settings, defaults);
      participants.clear();
      break;
    case "join":
    case "update": {
      const p = c.participant;
      participants.set(p.sid, p);
      announce([p]);
      subscriberOffer();
      break;
    }
    case "gone": {
      const p = participants.get(c.sid) || { sid: c.sid };
      participants.delete(c.sid);
      announce([{ ...p, state: State.DISCONNECTED, tracks: [] }]);
      subscriberOffer();
      break;
    }
    case "speakers":
      sendResponse("speakersChanged", new lk.SpeakersChanged({
        speakers: c.speakers.map((s) => new lk.SpeakerInfo({ sid: s.sid, active: s.active, level: s.active ? 0.5 : 0 })),
      }), { speakers: c.speakers });
      break;
    case "servermute": {
      const sid = c.track === "audio" ? own.get("audio0") : c.track === "video" ? own.get("video0") : c.track;
      sendResponse("mute", new lk.MuteTrackRequest({ sid, muted: !!c.muted }), { sid, muted: !!c.muted });
      break;
    }
    case "leave":
      sendResponse("leave", new lk.LeaveRequest({ reason: lk.DisconnectReason.ROOM_DELETED }));
      if (client) client.close(1000);
      break;
    case "pong":
      sendResponse("pongResp", new lk.Pong({ lastPingTimestamp: 0n, timestamp: BigInt(Date.now()) }));
      break;
    case "offer":
      subscriberOffer();
      break;
    case "drop":
      if (client) client.terminate();
      break;
    case "quiet":
      quiet = true;
      break;
    default:
      return false;
  }
  note({ control: c.do });
  return true;
}

// The demo's call: two people of the demo data already in it, who take turns
// speaking.
function demoScene() {
  const people = [
    { sid: "PA_maria", identity: "u-maria", name: "Мария Соколова", joinedAt: 1000,
      tracks: [{ sid: "TR_maria_mic", type: 0, source: 2 }, { sid: "TR_maria_cam", type: 1, source: 1 }] },
    { sid: "PA_igor", identity: "u-igor", name: "Игорь Новиков", joinedAt: 1001,
      tracks: [{ sid: "TR_igor_mic", type: 0, source: 2, muted: true }, { sid: "TR_igor_cam", type: 1, source: 1 }] },
  ];
  for (const p of people) participants.set(p.sid, p);
  let turn = 0;
  setInterval(() => {
    turn += 1;
    if (client) control({ do: "speakers", speakers: people.map((p, i) => ({ sid: p.sid, active: i === turn % 2 })) });
  }, 3000).unref();
}

const server = http.createServer((req, res) => {
  if (req.method === "GET" && req.url === "/log") {
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify(log, (k, v) => (typeof v === "bigint" ? Number(v) : v)));
    return;
  }
  if (req.method === "POST" && req.url === "/control") {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      let ok = false;
      try { ok = control(JSON.parse(body)); } catch (e) { ok = false; }
      res.statusCode = ok ? 200 : 400;
      res.end(JSON.stringify({ ok }));
    });
    return;
  }
  res.statusCode = 404;
  res.end();
});

const wss = new WebSocketServer({ noServer: true });
server.on("upgrade", (req, socket, head) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const q = url.searchParams;
  const refuse = (status) => {
    note({ conn: { kind: "refused", status } });
    socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  };
  if (url.pathname !== "/rtc") return refuse(404);
  if (q.get("access_token") !== settings.token) return refuse(401);
  const fixed = { auto_subscribe: "1", sdk: "cpp", version: "2.0.0", protocol: "15" };
  for (const [k, v] of Object.entries(fixed))
    if (q.get(k) !== v) return refuse(400);
  note({ conn: { kind: "open", query: [...q.keys()] } });
  wss.handleUpgrade(req, socket, head, (ws) => onOpen(ws));
});

if (arg("--scene") === "demo") demoScene();

let input = "";
process.stdin.on("data", (d) => {
  input += d;
  let at;
  while ((at = input.indexOf("\n")) >= 0) {
    const line = input.slice(0, at).trim();
    input = input.slice(at + 1);
    if (!line) continue;
    try { control(JSON.parse(line)); } catch (e) { note({ problem: e.message }); }
  }
});
// The owner closing stdin ends the server, so it never outlives its test;
// --detached (the demo) runs until killed.
if (!process.argv.includes("--detached")) process.stdin.on("end", () => process.exit(0));

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + "\n");
});
