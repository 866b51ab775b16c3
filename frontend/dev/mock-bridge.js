// Development stand-in for the desktop shell: installs a fake window.vnApp / window.vnEvents
// with a handful of accounts in different states. Never shipped with the program.
//
// Query parameters:
//   n=100            generate that many accounts instead of the sample set
//   without=A,B      leave these operations unbound (ops=A,B binds only these)
//   fail=list        ListAccounts fails after the first load
//   update=1         CheckUpdate finds a newer version
//   seen=1.0.17      seen program version in local storage (default: the current one)
//   dark=1           switch to the dark theme after start
//   open=NAME        open a view for screenshots: settings capture import client signin
//                    account version close delete scenes menu found download install
//   phase=NAME       with open=capture: waiting (default) failed saved
//   notices=1        GetEnv reports a start-up notice (window.__mockNotices changes them)
//   open=health      the "账号健康" view (histories come from dev/mock-health.js)
//   open=live        the live view of the first online account
//   hidden=1         the window starts hidden (window.__mockWindowShown(true|false) changes it)
// Pictures of the game pages (thumbnails and live frames) are drawn here: the page's
// background, the account's name and the last point clicked in the live view. id-2's page
// does not answer, so its thumbnail is an old one (fresh: false).
(() => {
  const params = new URLSearchParams(location.search);
  const DAY = 86400000;
  const now = Date.now();
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const clone = (x) => JSON.parse(JSON.stringify(x));
  const VERSION = '1.0.20';

  const defaults = () => ({
    headless: false, powerSaving: false, periods: [{ startAt: '08:00', stopAt: '23:00', enabled: false }],
    searchEngine: true, autoRelogin: false, reloginMin: 15,
  });
  const acct = (i, o) => ({
    id: `id-${i}`, profileDir: String(1000 + i), uid: String(80000 + i * 37), name: `指挥官${i}`, serverId: String(100 + (i % 7)),
    lastLoginAt: now - i * 3600 * 1000, tokenOk: true, order: i, state: 'stopped', port: 0, scene: '',
    credentialExpireAt: now + (20 - (i % 20)) * DAY, loginMethod: ['微信', 'QQ', '手机'][i % 3], settings: defaults(), ...o,
  });

  if (params.get('notices') === '1') {
    window.__mockNotices = [{
      kind: 'credentials-unreadable',
      message: '2 个账号（指挥官1、指挥官2）保存的登录凭证无法用当前的凭据密钥解开，这些账号需要重新导入凭证才能自动登录。'
        + '如果密钥文件 /home/player/.config/vn-desktop/protect.key 丢失或被替换过，放回原来的文件并重启程序即可恢复，但在那之前新导入的凭证届时要再导入一次。',
    }];
  }

  let accounts;
  const n = Number(params.get('n'));
  if (n > 0) {
    const states = ['stopped', 'online', 'online', 'starting', 'failed', 'stopped'];
    accounts = Array.from({ length: n }, (_, i) => acct(i + 1, {
      state: states[i % states.length],
      startedAt: states[i % states.length] === 'online' ? now - (i + 1) * 97000 : undefined,
      lastError: states[i % states.length] === 'failed' ? '等待游戏加载超时（90 秒）' : undefined,
    }));
  } else {
    accounts = [
      acct(1, { name: '铁血指挥官', state: 'online', port: 19222, startedAt: now - 2 * 3600e3 - 17 * 60e3, scene: 'Main', lastLoginAt: now - 2 * 3600e3 }),
      acct(2, { name: '北境之狼', state: 'online', port: 19223, startedAt: now - 5 * 60e3 - 12e3, linkDown: true, lastLoginAt: now - 6 * 60e3 }),
      acct(3, { name: '晨星', state: 'starting', port: 19224, lastLoginAt: now - 20e3 }),
      acct(4, { name: 'Alpha Squad', state: 'failed', lastError: '启动浏览器失败: 未找到 Chrome，请确认已安装', credentialExpireAt: now + 2 * DAY + 3600e3 }),
      acct(5, { name: '', uid: '81234', state: 'stopped', credentialExpireAt: now + 5 * 3600e3, lastLoginAt: now - 9 * DAY }),
      acct(6, { name: '过期小号', state: 'stopped', credentialExpireAt: now - 2 * DAY, lastLoginAt: now - 40 * DAY }),
      acct(7, { name: '无名', state: 'stopped', credentialExpireAt: 0, loginMethod: '', lastLoginAt: 0, tokenOk: false }),
    ];
    accounts[0].settings = { ...defaults(), autoRelogin: true, reloginMin: 30, periods: [{ startAt: '07:30', stopAt: '12:00', enabled: true }, { startAt: '22:00', stopAt: '02:00', enabled: true }] };
  }

  const handlers = {};
  const emit = (name, payload) => (handlers[name] || []).forEach((h) => h(payload));
  window.vnEvents = { on: (name, h) => { (handlers[name] ||= []).push(h); } };
  window.__mockEmit = emit;

  let signIn = { loggedIn: false, username: '', savedUsername: 'player01', lastUsername: 'player01', offline: false, serverUrl: 'https://cloud.example.test' };
  let capture = null;
  let update = { path: '' };
  let listCalls = 0;
  const byId = (id) => {
    const a = accounts.find((x) => x.id === id);
    if (!a) throw new Error(`账号不存在: ${id}`);
    return a;
  };
  const start = (a, delay = 2500) => {
    if (a.state === 'starting' || a.state === 'online') return;
    Object.assign(a, { state: 'starting', port: 19300 + Number(a.id.slice(3)), lastError: undefined });
    setTimeout(() => {
      if (a.state === 'starting') Object.assign(a, { state: 'online', startedAt: Date.now(), lastLoginAt: Date.now() });
    }, delay);
  };
  const stop = (a) => Object.assign(a, { state: 'stopped', port: 0, startedAt: undefined, linkDown: undefined });

  // ---- pictures of the game pages ----
  const PAGE = { width: 1280, height: 720 };
  const clicks = new Map(); // id -> last clicked page point
  const picture = (a, width, stamp) => {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = Math.round((width * PAGE.height) / PAGE.width);
    const g = c.getContext('2d');
    const k = width / PAGE.width;
    g.fillStyle = '#1d2733';
    g.fillRect(0, 0, c.width, c.height);
    g.fillStyle = '#e8eef5';
    g.font = `${Math.max(8, Math.round(48 * k))}px sans-serif`;
    g.fillText(a.name || a.uid, 40 * k, 90 * k);
    g.fillStyle = '#f3c46b';
    g.font = `${Math.max(7, Math.round(28 * k))}px sans-serif`;
    g.fillText(new Date(stamp).toLocaleTimeString(), 40 * k, 150 * k);
    const p = clicks.get(a.id);
    if (p) {
      g.strokeStyle = '#22c55e';
      g.lineWidth = Math.max(1, 4 * k);
      g.beginPath();
      g.arc(p.x * k, p.y * k, 18 * k, 0, 2 * Math.PI);
      g.stroke();
    }
    return c.toDataURL('image/jpeg', 0.7);
  };
  let windowShown = params.get('hidden') !== '1';
  window.__mockWindowShown = (shown) => {
    windowShown = shown;
    emit('windowVisibility', { shown });
    if (!shown) for (const id of [...live.keys()]) endLive(id, '窗口已隐藏');
  };
  // One screencast per account: a frame every 100 ms, the next one only after the page said
  // it showed the last; frames made meanwhile replace the waiting one.
  const live = new Map(); // id -> { seq, awaiting, waiting, timer }
  const endLive = (id, reason) => {
    const s = live.get(id);
    if (!s) return;
    clearInterval(s.timer);
    live.delete(id);
    if (reason) emit('liveViewEnded', { id, reason });
  };
  const sendFrame = (id, s) => {
    s.awaiting = s.waiting;
    s.waiting = null;
    emit('liveFrame', s.awaiting);
  };
  window.__mockLive = live;

  const ops = {
    async GetEnv() {
      const env = { dataDir: '/home/player/.vn-desktop', version: VERSION, browserPath: '/usr/bin/chromium', browserKind: 'chrome', injectVersion: '2025.06.02' };
      if (window.__mockNotices) env.notices = clone(window.__mockNotices);
      return env;
    },
    async GetSignInStatus() { return clone(signIn); },
    async ListAccounts() {
      await wait(30);
      listCalls++;
      if (window.__mockFailList) throw new Error(window.__mockFailList);
      if (params.get('fail') === 'list' && listCalls > 1) throw new Error('初始化失败: 读取 accounts.json 失败: 权限不足');
      return clone(accounts);
    },
    async GetAccount(id) { return clone(byId(id)); },
    async StartAccount(id) { await wait(200); start(byId(id)); return null; },
    async StartAccountMode(id, mode) { await wait(200); start(byId(id)); byId(id).headless = mode === 'headless'; return null; },
    async StopAccount(id) { await wait(150); stop(byId(id)); endLive(id, '账号已停止'); return null; },
    async StartAll() { accounts.forEach((a, i) => setTimeout(() => start(a, 1500), i * 600)); return null; },
    async StartAccounts(ids) { ids.forEach((id, i) => setTimeout(() => start(byId(id), 1500), i * 600)); return null; },
    async StopAll() { accounts.forEach(stop); return null; },
    async StopAccounts(ids) { ids.forEach((id) => stop(byId(id))); return null; },
    async RemoveAccount(id) { byId(id); accounts = accounts.filter((a) => a.id !== id); return null; },
    async RemoveDeletedElsewhere(id) {
      if (!byId(id).deletedElsewhere) throw new Error('该账号没有“已在其他电脑删除”的标记');
      accounts = accounts.filter((a) => a.id !== id);
      return null;
    },
    async KeepDeletedElsewhere(id) {
      const a = byId(id);
      if (!a.deletedElsewhere) throw new Error('该账号没有“已在其他电脑删除”的标记');
      delete a.deletedElsewhere;
      return null;
    },
    async AcknowledgeSyncNotice(kind) { if (typeof kind !== 'string') throw new Error('调用 AcknowledgeSyncNotice 需要提示的种类'); return null; },
    async SaveAccountSettings(id, text) {
      const s = JSON.parse(text);
      const enabled = s.periods.filter((p) => p.enabled);
      if (enabled.length > 1 && enabled[0].startAt === enabled[1].startAt) throw new Error('时间段重叠: 第 1 个与第 2 个');
      byId(id).settings = s;
      return null;
    },
    async ReorderAccounts(ids) { accounts = ids.map(byId); return null; },
    async CleanOrphans() { await wait(600); return 2; },
    async TileWindows() { await wait(300); return '已排列 2 个窗口（1 个屏幕）'; },
    async SyncAccounts() { await wait(800); return signIn.loggedIn ? { ok: true, pulled: 1, merged: 0, pushed: 2, deleted: 0, failed: 0 } : { ok: false, reason: '未登录' }; },
    async SetWindowTheme() { return null; },
    async GetClientSettings() { return { browser: '', browserKind: 'chrome', browserPath: '/usr/bin/chromium', chromePath: '/usr/bin/chromium', edgePath: '', appMode: true }; },
    async SetBrowserSetting(kind) { if (kind === 'edge') throw new Error('未找到 Edge，请确认已安装'); return null; },
    async SetAppModeSetting() { return null; },
    async ImportAccount(token, method) {
      await wait(200);
      if (token.length < 16) throw new Error('凭证无法识别，请确认复制的是完整的服务器凭证');
      const a = acct(accounts.length + 20, { name: `未命名（${90000 + accounts.length}）`, uid: String(90000 + accounts.length), loginMethod: method });
      accounts.push(a);
      return clone(a);
    },
    async StartCapture() {
      const phase = params.get('phase') || 'waiting';
      await wait(600);
      capture = { done: phase !== 'waiting', ok: phase === 'saved', error: phase === 'failed' ? '采集超时（10 分钟未检测到登录）' : '', saved: false, t: Date.now() };
      return `capture-${Date.now()}`;
    },
    async CaptureStatus() {
      if (!capture) return { active: false, browser: false };
      const st = { active: !capture.done, done: capture.done, saved: capture.saved, browser: true };
      if (capture.ok) Object.assign(st, { ok: true, uid: '88888', name: '新来的指挥官', serverId: '107', scene: 'Main' });
      if (capture.error) Object.assign(st, { ok: false, error: capture.error });
      return st;
    },
    async FinishCapture() {
      await wait(500);
      if (!capture?.ok) throw new Error('采集未成功，请确认已登录游戏');
      capture.saved = true;
      const a = acct(accounts.length + 30, { name: '新来的指挥官', uid: '88888', profileDir: '88888' });
      accounts.push(a);
      start(a);
      return { id: a.id, uid: a.uid, name: a.name, serverId: a.serverId, profileDir: a.profileDir, updated: false, started: true, restarted: false, startError: '' };
    },
    async RecaptureCapture() {
      if (!capture) throw new Error('没有进行中的采集，请先点「开始」');
      throw new Error('还没检测到登录，请在浏览器里登录游戏后再试');
    },
    async CancelCapture() { capture = null; return null; },
    async LibEval(id, expr) {
      const a = byId(id);
      if (a.state !== 'online') throw new Error(`账号未运行: ${id}`);
      await wait(250);
      if (expr.includes('scenes.list()')) {
        return JSON.stringify({ ok: true, value: { available: true, currentId: 's2', scenes: [
          { id: 's1', name: '日常挂机', onCount: 12, settingsCount: 3, savedAt: now - 3 * 3600e3 },
          { id: 's2', name: '打野刷资源', onCount: 8, settingsCount: 5, savedAt: now - 26 * 3600e3 },
          { id: 's3', name: '活动冲榜', onCount: 21, settingsCount: 2, savedAt: now - 40e3 },
        ] } });
      }
      const m = /scenes\.apply\((.*)\)/.exec(expr);
      if (m) return JSON.stringify({ ok: true, value: { ok: true, name: JSON.parse(m[1]) === 's1' ? '日常挂机' : '活动冲榜', on: 4, off: 2 } });
      return JSON.stringify({ ok: false, error: '操作库未加载' });
    },
    async SignIn(user, pass) {
      await wait(400);
      if (pass !== 'secret') throw new Error('账号或密码错误');
      signIn = { ...signIn, loggedIn: true, username: user };
      setTimeout(() => emit('vn:signin-changed', clone(signIn)), 0);
      return null;
    },
    async SignOut() { signIn = { ...signIn, loggedIn: false, username: '' }; emit('vn:signin-changed', clone(signIn)); return null; },
    async SetServerURL(url) { signIn = { ...signIn, serverUrl: url.replace(/\/+$/, '') }; return null; },
    async MinimizeToTray() { return null; },
    async QuitApp() { throw new Error('开发页面不能退出'); },
    async CheckUpdate() {
      await wait(300);
      const newer = params.get('update') === '1';
      return {
        hasUpdate: newer, localNewer: false, currentVersion: VERSION, latestVersion: newer ? '1.0.21' : VERSION, updatedAt: '2025-07-01 10:00',
        resource: newer ? { name: 'vn-desktop-setup-1.0.21.exe', url: 'https://cloud.example.test/dl/vn-desktop-setup-1.0.21.exe', sha256: 'ab', size: 48 * 1024 * 1024 } : undefined,
      };
    },
    async DownloadUpdate() {
      const total = 48 * 1024 * 1024;
      for (let d = 0; d <= total; d += total / 20) {
        emit('vn:update-progress', { phase: 'downloading', downloaded: d, total, percent: Math.floor((d * 100) / total) });
        await wait(150);
      }
      emit('vn:update-progress', { phase: 'verifying', downloaded: total, total, percent: 100 });
      await wait(400);
      emit('vn:update-progress', { phase: 'done', downloaded: total, total, percent: 100 });
      update.path = '/home/player/.vn-desktop/updates/vn-desktop-setup-1.0.21.exe';
      return update.path;
    },
    async InstallUpdate() { throw new Error('开发页面不能安装'); },
    async IsWindowShown() { return windowShown; },
    async GetThumbnails(ids, width) {
      await wait(20);
      const out = {};
      for (const id of ids) {
        const a = accounts.find((x) => x.id === id);
        if (!a || a.state !== 'online') continue;
        const stale = a.id === 'id-2';
        const takenAt = stale ? now - 40e3 : Date.now();
        out[id] = { image: picture(a, width, takenAt), takenAt, fresh: !stale };
      }
      return out;
    },
    async OpenLiveView(id, maxWidth) {
      const a = byId(id);
      if (a.state !== 'online') throw new Error('账号未运行');
      endLive(id);
      const s = { seq: 0, awaiting: null, waiting: null, timer: 0 };
      s.timer = setInterval(() => {
        s.waiting = { id, seq: ++s.seq, image: picture(a, Math.min(maxWidth, PAGE.width), Date.now()), pageWidth: PAGE.width, pageHeight: PAGE.height };
        if (!s.awaiting) sendFrame(id, s);
      }, 100);
      live.set(id, s);
      return { ...PAGE };
    },
    async LiveFrameShown(id, seq) {
      const s = live.get(id);
      if (s && s.awaiting && s.awaiting.seq === seq) {
        s.awaiting = null;
        if (s.waiting) sendFrame(id, s);
      }
      return null;
    },
    async LiveViewInput(id, input) {
      if (!live.has(id)) throw new Error('实时画面未打开');
      if (input.kind === 'mouse' && input.type === 'mousePressed') clicks.set(id, { x: input.x * PAGE.width, y: input.y * PAGE.height });
      return null;
    },
    async CloseLiveView(id) { endLive(id); return null; },
    async HealthSummary(hours) {
      const t = Date.now();
      return window.__mockHealthFor(accounts, t - hours * 3600e3, t, t);
    },
    async HealthTimeline(from, to) { await wait(40); return window.__mockHealthFor(accounts, from, to, Date.now()); },
    async HealthEvents(id, from, to) {
      const row = window.__mockHealthFor(accounts, from, to, Date.now()).accounts.find((a) => a.id === id);
      return (row?.marks || []).map((m) => ({ t: m.t, type: 'closed', kind: m.kind, reason: m.reason }));
    },
  };

  let bound = Object.keys(ops);
  if (params.get('ops')) bound = params.get('ops').split(',');
  if (params.get('without')) {
    const drop = new Set(params.get('without').split(','));
    bound = bound.filter((k) => !drop.has(k));
  }
  // Every call is recorded for the page tests: window.__mockCalls = [{ name, args }].
  const calls = [];
  window.__mockCalls = calls;
  window.__mockAccounts = () => accounts;
  const app = { ListOperations: async () => bound.slice() };
  for (const name of bound) {
    if (ops[name]) {
      app[name] = (...args) => {
        calls.push({ name, args: clone(args) });
        return ops[name](...args);
      };
    }
  }

  if (!params.has('seen')) localStorage.setItem('vn-desktop.seen-desktop-version.v1', VERSION);
  else if (params.get('seen') === '') localStorage.removeItem('vn-desktop.seen-desktop-version.v1');
  else localStorage.setItem('vn-desktop.seen-desktop-version.v1', params.get('seen'));

  // The real shell's bridge shows up asynchronously; so does this one.
  setTimeout(() => { window.vnApp = app; }, 50);

  const open = params.get('open');
  const dark = params.get('dark') === '1';
  if (!open && !dark) return;
  const until = async (pred) => {
    for (let i = 0; i < 200; i++) {
      const v = pred();
      if (v) return v;
      await wait(25);
    }
    throw new Error('mock: timed out');
  };
  const buttonIn = (root, text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
  const cardBy = (state) => document.querySelector(`.card.state-${state}`);
  (async () => {
    await until(() => document.querySelector('.card[data-id]'));
    if (dark) document.querySelector('.theme-toggle').click();
    const first = document.querySelector('.card[data-id]');
    const actions = {
      settings: () => buttonIn(first, '设置').click(),
      capture: () => document.querySelector('.card-add').click(),
      import: () => buttonIn(document.querySelector('.topbar'), '导入凭证').click(),
      client: () => buttonIn(document.querySelector('.topbar'), '设置').click(),
      signin: () => document.querySelector('.status-link').click(),
      account: async () => { await ops.SignIn('player01', 'secret'); await wait(100); document.querySelector('.status-link').click(); },
      version: () => document.querySelector('.status-version').click(),
      close: () => emit('vn:close-requested'),
      delete: () => buttonIn(first, '删除').click(),
      scenes: () => buttonIn(cardBy('online'), '场景').click(),
      menu: () => cardBy('stopped').querySelector('.btn-menu').click(),
      found: () => {},
      download: async () => { await until(() => buttonIn(document, '下载更新')); buttonIn(document.querySelector('.dialog'), '下载更新').click(); },
      install: async () => { await until(() => document.querySelector('.dialog')); buttonIn(document.querySelector('.dialog'), '下载更新').click(); },
      health: () => document.querySelector('.topbar button[title^="各账号"]').click(),
      live: async () => { await until(() => document.querySelector('.card-thumb:not([hidden])')); document.querySelector('.card-thumb:not([hidden])').click(); },
    };
    if (open && actions[open]) await actions[open]();
  })().catch((e) => console.error(e));
})();
