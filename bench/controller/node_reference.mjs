// Reference controller for the comparison: the same work as the session service does for
// headless accounts, written the usual Node way with puppeteer-core. For every account it
// launches a browser, registers the same page scripts (auto-login, operations library, game
// panel, launch watch), adds the task-log binding and listens on its two channels, decodes
// every game WebSocket frame like the frame monitor (Base64, header, unmasking, JSON bodies,
// bounded history, per-command counts, last inbound time), navigates to the game, polls the
// scene every 2 s until the game is in, and then keeps running while frames flow.
//   node node_reference.mjs <scripts dir> <assets dir> <game origin> <seconds>
// Prints one JSON line with the process's CPU time and peak RSS.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

import { browserArgs } from '../support/browser_args.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const puppeteer = require('puppeteer-core');

const [scriptsDir, assetsDir, origin, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText || 60);
const accounts = JSON.parse(fs.readFileSync(path.join(scriptsDir, 'accounts.json'), 'utf8'));
const lib = fs.readFileSync(path.join(assetsDir, 'lib.built.js'), 'utf8');
const panel = fs.readFileSync(path.join(assetsDir, 'game-panel.js'), 'utf8');
const launchWatch = fs.readFileSync(path.join(scriptsDir, 'launch-watch.js'), 'utf8');
const entryUrl = `${origin}/webgame/index.html?appkey=&pf=webgame&pfid=webgame`;
const sceneProbe =
  '(function(){try{var s=cc.director.getScene();return s&&s.name?String(s.name):"";}catch(e){return "";}})()';

class Monitor {
  constructor(maxFrames) {
    this.maxFrames = maxFrames;
    this.frames = [];
    this.stats = new Map();
    this.lastInbound = 0;
    this.total = 0;
  }
  onFrame(params, dir) {
    const response = params && params.response;
    if (!response || response.opcode !== 2 || typeof response.payloadData !== 'string') return;
    const raw = Buffer.from(response.payloadData, 'base64');
    if (raw.length < 12) return;
    const frame = { Dir: dir, c: raw.readInt32BE(0), o: raw.readInt32BE(4), l: raw.readInt32BE(8), format: 0,
                    at: Date.now() };
    if (frame.l > 0 && raw.length >= 12 + frame.l) {
      const body = Buffer.from(raw.subarray(12, 12 + frame.l));
      const key = raw.subarray(4, 8);
      for (let i = 0; i < body.length; i++) body[i] ^= key[i % 4] | 1;
      frame.format = body[0];
      frame.raw = raw.subarray(12, 12 + frame.l);
      if (frame.format === 0 && body.length > 1) {
        try { frame.json = JSON.parse(body.subarray(1).toString('utf8')); } catch { /* not JSON */ }
      }
    }
    this.frames.push(frame);
    if (this.frames.length > this.maxFrames) this.frames.shift();
    if (dir === 'in') {
      this.stats.set(frame.c, (this.stats.get(frame.c) || 0) + 1);
      this.lastInbound = frame.at;
      this.total++;
    }
  }
}

const taskPrefix = '[VN-TASK] ';
function taskLine(kind, params) {
  if (kind === 'binding') {
    return params.name === '__vnTaskLog' && typeof params.payload === 'string' && params.payload.startsWith(taskPrefix)
      ? params.payload : '';
  }
  const first = params.args && params.args[0];
  return first && first.type === 'string' && typeof first.value === 'string' && first.value.startsWith(taskPrefix)
    ? first.value : '';
}

async function runAccount(account, workDir) {
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: browserArgs,
    userDataDir: path.join(workDir, `profile-${account.uid}`),
    defaultViewport: null,
    protocolTimeout: 60000,
  });
  const [page] = await browser.pages();
  const cdp = await page.createCDPSession();
  await cdp.send('Page.enable');
  await cdp.send('Runtime.enable');
  await cdp.send('Network.enable');
  const login = fs.readFileSync(path.join(scriptsDir, `login-${account.uid}.js`), 'utf8');
  for (const source of [login, lib, panel, launchWatch]) {
    await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source });
  }
  const monitor = new Monitor(500);
  const taskLog = [];
  cdp.on('Network.webSocketFrameReceived', (p) => monitor.onFrame(p, 'in'));
  cdp.on('Network.webSocketFrameSent', (p) => monitor.onFrame(p, 'out'));
  cdp.on('Network.webSocketClosed', () => { monitor.lastClosed = Date.now(); });
  await cdp.send('Runtime.addBinding', { name: '__vnTaskLog' });
  cdp.on('Runtime.bindingCalled', (p) => { const l = taskLine('binding', p); if (l) taskLog.push(l); });
  cdp.on('Runtime.consoleAPICalled', (p) => { const l = taskLine('console', p); if (l) taskLog.push(l); });
  await cdp.send('Page.navigate', { url: entryUrl });
  const deadline = Date.now() + 90000;
  for (;;) {
    const r = await cdp.send('Runtime.evaluate', { expression: sceneProbe, returnByValue: true });
    const scene = r.result && r.result.value;
    if (scene && scene !== 'Launch') break;
    if (Date.now() > deadline) throw new Error(`account ${account.uid} did not enter the game`);
    await new Promise((resolve) => setTimeout(resolve, 2000));
  }
  return { browser, monitor };
}

const staggerMs = Number(process.env.VN_BENCH_STAGGER_MS || 1000);
const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vn-bench-node-'));
const begun = Date.now();
let running = [];
try {
  // One browser after another, as the C++ controller starts them (see controller_bench.cpp).
  const starts = [];
  for (const a of accounts) {
    starts.push(runAccount(a, workDir));
    await new Promise((resolve) => setTimeout(resolve, staggerMs));
  }
  running = await Promise.all(starts);
  const atOnline = process.cpuUsage();
  const framesAtOnline = running.reduce((n, r) => n + r.monitor.total, 0);
  const startSeconds = (Date.now() - begun) / 1000;
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const atEnd = process.cpuUsage();
  const frames = running.reduce((n, r) => n + r.monitor.total, 0) - framesAtOnline;
  console.log(JSON.stringify({
    accounts: accounts.length,
    online: running.length,
    start_seconds: startSeconds,
    cpu_total_s: (atEnd.user + atEnd.system) / 1e6,
    cpu_online_s: (atEnd.user + atEnd.system - atOnline.user - atOnline.system) / 1e6,
    max_rss_kib: process.resourceUsage().maxRSS,
    frames_online: frames,
  }));
} finally {
  await Promise.all(running.map((r) => r.browser.close().catch(() => {})));
  fs.rmSync(workDir, { recursive: true, force: true });
}
