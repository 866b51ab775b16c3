// References for the start overhead: the same steps as the program's start after the browser's
// debugging port answers (page list, connection, domain enables, the four page scripts, the
// task-log binding) up to the moment Page.navigate is sent, done three usual ways:
//   raw-sequential  a plain WebSocket client (ws) sending one command after another
//   raw-pipelined   the same, with every command of a step sent at once
//   puppeteer       puppeteer-core connecting to the running browser, as its users write it
// Each run launches a fresh headless browser with the program's switches on a profile kept
// across runs (as an account's is), waits for its own port like the program does and times
// port-ready → navigate.
//   node node_reference.mjs <scripts dir> <assets dir> <runs>
// Prints one JSON line: {"raw-sequential":[ms…], "raw-pipelined":[…], "puppeteer":[…]}.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

import { browserArgs } from '../support/browser_args.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const WebSocket = require('ws');
const puppeteer = require('puppeteer-core');

const [scriptsDir, assetsDir, runsText] = process.argv.slice(2);
const runs = Number(runsText || 10);
const [account] = JSON.parse(fs.readFileSync(path.join(scriptsDir, 'accounts.json'), 'utf8'));
const scripts = [
  fs.readFileSync(path.join(scriptsDir, `login-${account.uid}.js`), 'utf8'),
  fs.readFileSync(path.join(assetsDir, 'lib.built.js'), 'utf8'),
  fs.readFileSync(path.join(assetsDir, 'game-panel.js'), 'utf8'),
  fs.readFileSync(path.join(scriptsDir, 'launch-watch.js'), 'utf8'),
];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Launches the browser and resolves once its own port (read from the profile) accepts.
async function launch(profile) {
  fs.rmSync(path.join(profile, 'DevToolsActivePort'), { force: true });
  const child = spawn('/usr/bin/chromium',
    [...browserArgs, '--remote-debugging-port=0', `--user-data-dir=${profile}`, 'about:blank'],
    { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  for (const deadline = Date.now() + 60000; Date.now() < deadline; await sleep(10)) {
    let text = '';
    try { text = fs.readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8'); } catch { continue; }
    const port = Number(text.split('\n')[0]);
    if (port > 0 && await canConnect(port)) return { child, exited, port };
  }
  child.kill('SIGKILL');
  throw new Error('the browser reported no port');
}

class RawClient {
  constructor(url) {
    this.ws = new WebSocket(url, { perMessageDeflate: false });
    this.nextId = 0;
    this.pending = new Map();
    this.ws.on('message', (data) => {
      const message = JSON.parse(data);
      const waiter = message.id && this.pending.get(message.id);
      if (!waiter) return;
      this.pending.delete(message.id);
      if (message.error) waiter.reject(new Error(message.error.message));
      else waiter.resolve(message.result);
    });
  }
  open() { return new Promise((resolve, reject) => { this.ws.once('open', resolve); this.ws.once('error', reject); }); }
  send(method, params = {}) {
    const id = ++this.nextId;
    this.ws.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
  close() { this.ws.terminate(); }
}

async function rawStart(port, pipelined) {
  const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const page = list.find((t) => t.type === 'page');
  const client = new RawClient(page.webSocketDebuggerUrl);
  await client.open();
  const steps = [
    ['Page.enable', 'Runtime.enable', 'Network.enable'].map((method) => [method, {}]),
    scripts.map((source) => ['Page.addScriptToEvaluateOnNewDocument', { source }]),
    [['Runtime.addBinding', { name: '__vnTaskLog' }]],
  ];
  for (const step of steps) {
    if (pipelined) await Promise.all(step.map(([method, params]) => client.send(method, params)));
    else for (const [method, params] of step) await client.send(method, params);
  }
  return client;
}

async function puppeteerStart(port) {
  const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null });
  const [page] = await browser.pages();
  for (const source of scripts) await page.evaluateOnNewDocument(source);
  await page.exposeFunction('__vnTaskLog', () => {});
  return { close: () => browser.disconnect() };
}

const modes = {
  'raw-sequential': (port) => rawStart(port, false),
  'raw-pipelined': (port) => rawStart(port, true),
  puppeteer: puppeteerStart,
};
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vn-bench-start-ref-'));
const results = Object.fromEntries(Object.keys(modes).map((m) => [m, []]));
try {
  // Modes take turns run by run, so that a slower stretch of the machine hits all of them.
  for (let run = 0; run < runs; ++run) {
    for (const [mode, start] of Object.entries(modes)) {
      const profile = path.join(work, mode);
      fs.mkdirSync(profile, { recursive: true });
      const browser = await launch(profile);
      const portReady = performance.now();
      const session = await start(browser.port);
      results[mode].push(Math.round((performance.now() - portReady) * 10) / 10);
      session.close();
      browser.child.kill('SIGTERM');
      await browser.exited;
    }
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(JSON.stringify(results));
