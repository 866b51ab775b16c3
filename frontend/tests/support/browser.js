// Drives headless Chromium over the DevTools pipe for the page tests, and serves frontend/
// over loopback HTTP (ES modules do not load from file:// URLs).

import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFile, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { StringDecoder } from 'node:string_decoder';

export const CHROMIUM = process.env.VN_CHROMIUM || '/usr/bin/chromium';
export const haveChromium = existsSync(CHROMIUM);

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };

/** Serves `root` on 127.0.0.1; resolves to { url, close }. */
export function serve(root) {
  const base = resolve(root);
  const server = createServer((req, res) => {
    const path = normalize(join(base, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (path !== base && !path.startsWith(base + sep)) {
      res.writeHead(403).end();
      return;
    }
    readFile(path, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[extname(path)] || 'application/octet-stream', 'cache-control': 'no-store' });
      res.end(data);
    });
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((done) => {
      server.close(done);
      server.closeAllConnections(); // the browser may keep idle connections open
    }),
  })));
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vn-page-test-'));
  const proc = spawn(CHROMIUM, [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-quic', '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const toBrowser = proc.stdio[3];
  const fromBrowser = proc.stdio[4];

  let nextId = 1;
  const pending = new Map();
  const exited = new Promise((ok) => proc.once('exit', ok));
  // The pipes break when the browser goes away; that surfaces as failed commands, not as a crash.
  toBrowser.on('error', () => {});
  fromBrowser.on('error', () => {});
  proc.on('error', () => {});
  const decoder = new StringDecoder('utf8'); // chunks may split a multi-byte character
  let buffered = '';
  fromBrowser.on('data', (chunk) => {
    buffered += decoder.write(chunk);
    let end;
    while ((end = buffered.indexOf('\0')) >= 0) {
      const msg = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const waiter = msg.id && pending.get(msg.id);
      if (waiter) {
        pending.delete(msg.id);
        if (msg.error) waiter.reject(new Error(`${waiter.method}: ${msg.error.message}`));
        else waiter.resolve(msg.result);
      }
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((res, rej) => {
    const id = nextId++;
    pending.set(id, { resolve: res, reject: rej, method });
    toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
  });

  async function newPage(url, { beforeLoad } = {}) {
    const { browserContextId } = await send('Target.createBrowserContext');
    const { targetId } = await send('Target.createTarget', { url: 'about:blank', browserContextId });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const cmd = (method, params) => send(method, params, sessionId);
    await cmd('Page.enable');
    await cmd('Emulation.setDeviceMetricsOverride', { width: 1100, height: 720, deviceScaleFactor: 1, mobile: false });
    if (beforeLoad) await cmd('Page.addScriptToEvaluateOnNewDocument', { source: beforeLoad });
    await cmd('Page.navigate', { url });

    async function evaluate(expression) {
      const r = await cmd('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
      if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
      return r.result.value;
    }
    /** Polls until the expression is truthy; its value is returned. */
    async function waitFor(expression, timeoutMs = 8000) {
      const deadline = Date.now() + timeoutMs;
      let last;
      for (;;) {
        try {
          last = await evaluate(expression);
          if (last) return last;
        } catch (e) {
          last = e.message;
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression} (last: ${JSON.stringify(last)})`);
        await new Promise((r) => setTimeout(r, 25));
      }
    }
    const close = async () => {
      await send('Target.closeTarget', { targetId });
      await send('Target.disposeBrowserContext', { browserContextId });
    };
    return { evaluate, waitFor, close };
  }

  // A browser asked to close ends its helper processes too; killing is the fallback.
  async function close() {
    const timeout = new Promise((ok) => setTimeout(ok, 5000, 'timeout'));
    send('Browser.close').catch(() => {});
    if ((await Promise.race([exited, timeout])) === 'timeout') {
      proc.kill('SIGKILL');
      await exited;
    }
    rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }

  return { newPage, close };
}
