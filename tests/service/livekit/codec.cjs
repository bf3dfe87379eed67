// The LiveKit protocol's own package (@livekit/protocol on @bufbuild/protobuf)
// as an independent judge of the desktop client's hand-written codec.
//
//   node codec.cjs requests CASES.json
//     CASES.json: [{name, builder, args, hex}], hex being what the client's
//     builder made of args. Each payload is decoded as a SignalRequest and
//     compared field by field with the request the args describe; it must
//     hold no unknown field and re-encode to the same bytes. Prints one JSON
//     line per case: {name, problems: [...]} (no problems: the case passed).
//
//   node codec.cjs responses DIR
//     Encodes the SignalResponses the client must read into DIR/NAME.bin and
//     prints their names, one JSON line.
"use strict";
const fs = require("fs");
const path = require("path");
const lk = require("@livekit/protocol");

// ---- requests --------------------------------------------------------------

// The SignalRequest the client's builder should have made from its arguments.
function expectedRequest(builder, a) {
  const message = (kase, value) => new lk.SignalRequest({ message: { case: kase, value } });
  switch (builder) {
    case "offer":
    case "answer":
      return message(builder, new lk.SessionDescription({ type: builder, sdp: a.sdp }));
    case "trickle":
      return message("trickle", new lk.TrickleRequest({ candidateInit: a.candidateInit, target: a.target }));
    case "addTrack":
      return message("addTrack", new lk.AddTrackRequest({
        cid: a.cid, name: a.name, type: a.type, source: a.source, width: a.width, height: a.height,
        muted: a.muted, layers: a.layers.map((l) => new lk.VideoLayer(l)),
      }));
    case "mute":
      return message("mute", new lk.MuteTrackRequest({ sid: a.sid, muted: a.muted }));
    case "trackSettings":
      // The client leaves empty sids out.
      return message("trackSetting", new lk.UpdateTrackSettings({
        trackSids: a.sids.filter((s) => s !== ""), quality: a.quality, width: a.width, height: a.height,
        disabled: a.disabled,
      }));
    case "leave":
      return message("leave", new lk.LeaveRequest());
    case "ping":
      // A ping of 0 is the empty message: proto3 leaves the default out.
      return a.ms === "0" ? new lk.SignalRequest() : message("ping", BigInt(a.ms));
    default:
      throw new Error(`unknown builder ${builder}`);
  }
}

function same(x, y) {
  if (x instanceof Uint8Array && y instanceof Uint8Array)
    return x.length === y.length && x.every((b, i) => b === y[i]);
  return x === y;
}

// Differences between two messages of one type, as "path: got X, want Y".
function differences(type, got, want, at, out) {
  for (const f of type.fields.list()) {
    let g, w;
    if (f.oneof) {
      const go = got[f.oneof.localName], wo = want[f.oneof.localName];
      g = go.case === f.localName ? go.value : undefined;
      w = wo.case === f.localName ? wo.value : undefined;
    } else {
      g = got[f.localName];
      w = want[f.localName];
    }
    const where = at + f.name;
    if (f.kind === "message" && !f.repeated) {
      if ((g === undefined) !== (w === undefined))
        out.push(`${where}: ${g === undefined ? "missing" : "present"}, want ${w === undefined ? "missing" : "present"}`);
      else if (g !== undefined)
        differences(f.T, g, w, where + ".", out);
    } else if (f.repeated) {
      if (g.length !== w.length) {
        out.push(`${where}: ${g.length} entries, want ${w.length}`);
        continue;
      }
      g.forEach((item, i) => {
        if (f.kind === "message")
          differences(f.T, item, w[i], `${where}[${i}].`, out);
        else if (!same(item, w[i]))
          out.push(`${where}[${i}]: ${String(item)}, want ${String(w[i])}`);
      });
    } else if (f.kind === "map") {
      if (JSON.stringify(g) !== JSON.stringify(w))
        out.push(`${where}: map differs`);
    } else if (!same(g, w)) {
      out.push(`${where}: ${String(g)}, want ${String(w)}`);
    }
  }
}

// Unknown fields anywhere in the message tree.
function unknowns(message, at, out) {
  const type = message.getType();
  for (const u of type.runtime.bin.listUnknownFields(message))
    out.push(`${at.replace(/\.$/, "") || "SignalRequest"}: unknown field ${u.no} (wire type ${u.wireType})`);
  for (const f of type.fields.list()) {
    if (f.kind !== "message")
      continue;
    let v = f.oneof ? message[f.oneof.localName] : message[f.localName];
    if (f.oneof)
      v = v.case === f.localName ? v.value : undefined;
    for (const [i, m] of (f.repeated ? v : v === undefined ? [] : [v]).entries())
      unknowns(m, `${at}${f.name}${f.repeated ? `[${i}]` : ""}.`, out);
  }
}

function checkRequests(file) {
  for (const c of JSON.parse(fs.readFileSync(file, "utf8"))) {
    const problems = [];
    try {
      const bytes = Buffer.from(c.hex, "hex");
      const got = lk.SignalRequest.fromBinary(bytes);
      const want = expectedRequest(c.builder, c.args);
      if (got.message.case !== want.message.case)
        problems.push(`case: ${got.message.case}, want ${want.message.case}`);
      differences(lk.SignalRequest, got, want, "", problems);
      unknowns(got, "", problems);
      const again = Buffer.from(got.toBinary()).toString("hex");
      if (again !== c.hex)
        problems.push(`re-encoded as ${again}, sent ${c.hex}`);
    } catch (e) {
      problems.push(`not decodable: ${e.message}`);
    }
    console.log(JSON.stringify({ name: c.name, problems }));
  }
}

// ---- responses -------------------------------------------------------------

function response(kase, value) {
  return new lk.SignalResponse({ message: { case: kase, value } });
}

function track(sid, type, source, extra) {
  return new lk.TrackInfo({ sid, type, source, ...extra });
}

const { TrackType, TrackSource } = lk;
const State = lk.ParticipantInfo_State;

// Every message the client must read, with fields it ignores around the ones it uses.
const responses = {
  join: response("join", new lk.JoinResponse({
    room: new lk.Room({ sid: "RM_room", name: "group-42", numParticipants: 3 }),
    participant: new lk.ParticipantInfo({
      sid: "PA_me", identity: "u-1", name: "Я сам", state: State.JOINED, joinedAt: 1700000000n,
      joinedAtMs: 1700000000123n, metadata: "{}", version: 2,
    }),
    otherParticipants: [
      new lk.ParticipantInfo({
        sid: "PA_anna", identity: "u-2", name: "Анна", state: State.ACTIVE,
        // Beyond 32 bits: the client keeps all 64.
        joinedAt: 4294967301n, joinedAtMs: 4294967301999n,
        tracks: [
          track("TR_mic", TrackType.AUDIO, TrackSource.MICROPHONE, { muted: true, name: "mic", mimeType: "audio/opus" }),
          track("TR_cam", TrackType.VIDEO, TrackSource.CAMERA, {
            name: "camera", width: 1280, height: 720, simulcast: true,
            layers: [new lk.VideoLayer({ quality: lk.VideoQuality.HIGH, width: 1280, height: 720, bitrate: 1700000 })],
          }),
          track("TR_screen", TrackType.VIDEO, TrackSource.SCREEN_SHARE, { width: 1920, height: 1080 }),
        ],
      }),
      new lk.ParticipantInfo({ sid: "PA_boris", identity: "u-3", state: State.ACTIVE, joinedAt: 1n, isPublisher: true }),
    ],
    serverVersion: "1.8.4",
    iceServers: [
      new lk.ICEServer({ urls: ["turn:turn.example:3478?transport=udp", "turns:turn.example:443"], username: "alice", credential: "c1" }),
      new lk.ICEServer({ urls: ["turn:b.example:3478", "turn:b.example:3479?transport=tcp"], credential: "c2" }),
    ],
    subscriberPrimary: true,
    pingTimeout: 15,
    pingInterval: 5,
    serverRegion: "eu",
  })),
  update: response("update", new lk.ParticipantUpdate({
    participants: [
      new lk.ParticipantInfo({ sid: "PA_anna", identity: "u-2", name: "Анна", state: State.DISCONNECTED, joinedAt: 4294967301n }),
      new lk.ParticipantInfo({
        sid: "PA_vera", identity: "u-4", name: "Вера", state: State.ACTIVE, joinedAt: 1700000100n,
        tracks: [track("TR_v_mic", TrackType.AUDIO, TrackSource.MICROPHONE, { muted: false })],
      }),
    ],
  })),
  track_published: response("trackPublished", new lk.TrackPublishedResponse({
    cid: "camera-1",
    track: track("TR_mine", TrackType.VIDEO, TrackSource.CAMERA, { name: "camera", width: 640, height: 360, mid: "1" }),
  })),
  track_unpublished: response("trackUnpublished", new lk.TrackUnpublishedResponse({ trackSid: "TR_screen" })),
  mute: response("mute", new lk.MuteTrackRequest({ sid: "TR_cam", muted: true })),
  leave: response("leave", new lk.LeaveRequest({ canReconnect: true, reason: lk.DisconnectReason.SERVER_SHUTDOWN })),
  speakers_changed: response("speakersChanged", new lk.SpeakersChanged({
    speakers: [
      new lk.SpeakerInfo({ sid: "PA_anna", level: 0.75, active: true }),
      new lk.SpeakerInfo({ sid: "PA_boris", level: 0.125, active: false }),
    ],
  })),
  pong: response("pong", 1700000000999n),
  pong_resp: response("pongResp", new lk.Pong({ lastPingTimestamp: 1700000000000n, timestamp: 1700000000042n })),
  connection_quality: response("connectionQuality", new lk.ConnectionQualityUpdate({
    updates: [new lk.ConnectionQualityInfo({ participantSid: "PA_anna", quality: lk.ConnectionQuality.GOOD, score: 4.5 })],
  })),
  offer: response("offer", new lk.SessionDescription({ type: "offer", sdp: "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n", id: 7 })),
  answer: response("answer", new lk.SessionDescription({ type: "answer", sdp: "v=0\r\ns=-\r\n" })),
  trickle: response("trickle", new lk.TrickleRequest({
    candidateInit: '{"candidate":"candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host","sdpMid":"0","sdpMLineIndex":0}',
    target: lk.SignalTarget.SUBSCRIBER,
  })),
};

function writeResponses(dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, message] of Object.entries(responses))
    fs.writeFileSync(path.join(dir, `${name}.bin`), message.toBinary());
  console.log(JSON.stringify({ written: Object.keys(responses) }));
}

// ---- main ------------------------------------------------------------------

const [mode, target] = process.argv.slice(2);
if (mode === "requests" && target)
  checkRequests(target);
else if (mode === "responses" && target)
  writeResponses(target);
else {
  console.error("usage: node codec.cjs requests CASES.json | responses DIR");
  process.exit(2);
}
