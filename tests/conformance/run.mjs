// Drives quillo-server with the official Nakama JavaScript client and its protobuf socket adapter.
// Usage: node run.mjs <path to quillo-server>
// With QUILLO_CONFORMANCE_URL (and QUILLO_CONFORMANCE_KEY) it drives a service already running
// there instead: Nakama with Quillo's module (run-nakama.sh).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { Client, Session } from "@heroiclabs/nakama-js";
import { WebSocketAdapterPb } from "@heroiclabs/nakama-js-protobuf";

globalThis.WebSocket = WebSocket;

const binary = process.argv[2];
const givenUrl = process.env.QUILLO_CONFORMANCE_URL ? new URL(process.env.QUILLO_CONFORMANCE_URL) : null;
const serverKey = givenUrl ? process.env.QUILLO_CONFORMANCE_KEY : "0123456789abcdef0123456789abcdef";
let failures = 0;

function check(cond, what) {
  if (cond) {
    console.log(`ok   ${what}`);
  } else {
    failures++;
    console.log(`FAIL ${what}`);
  }
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function waitFor(register, what, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    register((value) => {
      clearTimeout(timer);
      resolve(value);
    });
  });
}

async function healthy(port) {
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/healthcheck`);
      if (r.status === 200) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("quillo-server did not become healthy");
}

const dataDir = givenUrl ? null : mkdtempSync(join(tmpdir(), "quillo-conformance-"));
const port = givenUrl ? Number(givenUrl.port) : await freePort();
const server = givenUrl ? null
  : spawn(binary, ["--data", dataDir, "--port", String(port), "--server-key", serverKey, "--open-email-signup", "--guests", "open"],
          { stdio: ["ignore", "ignore", "inherit"] });

try {
  await healthy(port);
  const client = new Client(serverKey, "127.0.0.1", String(port), false, 7000, false);

  const device = await client.authenticateDevice("vantor-conformance-device", true);
  check(device.created === true && device.user_id && device.username, "device authentication creates an account");
  const deviceAgain = await client.authenticateDevice("vantor-conformance-device", true);
  check(deviceAgain.user_id === device.user_id && !deviceAgain.created, "device authentication signs in again");

  const alice = await client.authenticateEmail("alice@example.com", "password123", true, "alice");
  check(alice.username === "alice" && alice.created, "e-mail authentication creates an account");
  const aliceAgain = await client.authenticateEmail("alice@example.com", "password123", false);
  check(aliceAgain.user_id === alice.user_id, "e-mail sign-in");
  let wrong = null;
  try { await client.authenticateEmail("alice@example.com", "wrong-password", false); } catch (e) { wrong = e; }
  check(wrong && wrong.status === 401, "wrong password is refused with 401");

  const oldToken = alice.token;
  // Nakama 3.15's tokens carry no id: one refreshed within the same second is the same text.
  if (givenUrl) await new Promise((r) => setTimeout(r, 1100));
  const refreshed = await client.sessionRefresh(alice);
  check(refreshed.token && refreshed.token !== oldToken && refreshed.user_id === alice.user_id, "session refresh");
  const restored = Session.restore(refreshed.token, refreshed.refresh_token);
  check(restored.user_id === alice.user_id && restored.expires_at > Date.now() / 1000, "token claims uid and exp");

  const account = await client.getAccount(refreshed);
  check(account.user.id === alice.user_id && account.email === "alice@example.com", "get account");

  const bob = await client.authenticateDevice("vantor-conformance-bob", true, "bob");
  const users = await client.getUsers(bob, [alice.user_id], ["bob"]);
  check(users.users.length === 2 && users.users.some((u) => u.username === "alice"), "get users by id and username");

  // Sockets: bob listens for the friend request and follows alice's status.
  const bobSocket = client.createSocket(false, false, new WebSocketAdapterPb());
  const aliceSocket = client.createSocket(false, false, new WebSocketAdapterPb());
  await bobSocket.connect(bob, true);
  await aliceSocket.connect(refreshed, false);

  const invite = waitFor((done) => { bobSocket.onnotification = (n) => n.code === -2 && done(n); }, "friend request notification");
  await client.addFriends(refreshed, [bob.user_id]);
  const inviteNote = await invite;
  check(inviteNote.sender_id === alice.user_id, "friend request notification (-2)");
  const aliceFriends = await client.listFriends(refreshed);
  check(aliceFriends.friends.length === 1 && aliceFriends.friends[0].state === 1, "list friends: invite sent");
  await client.addFriends(bob, [alice.user_id]);
  const mutual = await client.listFriends(bob, 0, 10);
  check(mutual.friends.length === 1 && mutual.friends[0].user.id === alice.user_id, "list friends: mutual");

  const followed = await bobSocket.followUsers([alice.user_id]);
  check(Array.isArray(followed.presences ?? []), "follow status");
  const presence = waitFor((done) => { bobSocket.onstatuspresence = (e) => done(e); }, "presence event");
  await aliceSocket.updateStatus("busy");
  const event = await presence;
  check(event.joins && event.joins[0].user_id === alice.user_id && event.joins[0].status === "busy", "presence event on status update");

  const channel = await aliceSocket.joinChat(bob.user_id, 2, true, false);
  check(channel.id.startsWith("4.") && channel.id.endsWith("."), "join a direct-message channel");
  await bobSocket.joinChat(alice.user_id, 2, true, false);

  const received = waitFor((done) => { bobSocket.onchannelmessage = (m) => done(m); }, "chat message");
  const ack = await aliceSocket.writeChatMessage(channel.id, { t: "text", body: "안녕" });
  check(ack.message_id && ack.channel_id === channel.id, "send: ack");
  const message = await received;
  check(message.message_id === ack.message_id && message.content.body === "안녕", "send: the other side receives it");

  check(message.content.seq === 1, "send: the room numbers the message");

  // Quillo's rooms take no edits; the one update is the sender's deletion for everyone.
  const updated = waitFor((done) => { bobSocket.onchannelmessage = (m) => done(m); }, "updated message");
  const updateAck = await aliceSocket.updateChatMessage(channel.id, ack.message_id, { t: "delete" });
  check(updateAck.message_id === ack.message_id, "update: ack");
  const deleted = (await updated).content;
  check(deleted.deleted === true && deleted.seq === 1 && deleted.body === undefined, "update: the other side receives it");

  // Nakama keeps message times in whole seconds and orders one second's messages by their id.
  if (givenUrl) await new Promise((r) => setTimeout(r, 1100));
  await aliceSocket.writeChatMessage(channel.id, { t: "text", body: "둘" });
  const history = await client.listChannelMessages(refreshed, channel.id, 10, false);
  check(history.messages.length === 2 && history.messages[0].content.body === "둘"
        && history.messages[1].content.deleted === true, "list channel messages, newest first");

  await client.deleteFriends(refreshed, [bob.user_id]);
  const none = await client.listFriends(refreshed);
  check((none.friends ?? []).length === 0, "delete friends");

  aliceSocket.disconnect(false);
  bobSocket.disconnect(false);
} catch (e) {
  failures++;
  console.log(`FAIL ${e && e.stack ? e.stack : JSON.stringify(e)}`);
} finally {
  if (server) server.kill("SIGTERM");
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}
console.log(failures ? `${failures} failure(s)` : "all passed");
process.exit(failures ? 1 : 0);
