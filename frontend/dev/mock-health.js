// Development stand-in for the program's health journal: every account gets a made-up but
// repeatable history (sessions, kick-outs, maintenance, lost links) around the windows the page
// asks for. A page test may set window.__mockHealth = (from, to, now) => summary instead.
(() => {
  const MIN = 60000;
  const KINDS = [
    ['user-stop', '手动停止', 30], ['kick-out', '其他终端登录（账号重复登录）', 18], ['link-lost', '与服务器断开（可能是网络异常或服务器维护）', 14],
    ['maintenance', '服务器维护/停服', 8], ['login-timeout', '登录超时（90 秒未进入游戏，服务器可能正在维护），请检查凭证或服务器状态', 5],
    ['ban', '账号被封禁', 1],
  ];
  const totalWeight = KINDS.reduce((s, k) => s + k[2], 0);

  // A small seeded generator: the same account and window give the same history.
  const rng = (seed) => () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed / 0x7fffffff;
  };

  function history(index, running, from, to, now) {
    const rand = rng(index * 7919 + 17);
    const spans = [];
    const marks = [];
    const closes = {};
    let onlineMs = 0;
    let lastClose = null;
    // Start a day before the window so sessions cross its start.
    let t = from - 24 * 60 * MIN + Math.floor(rand() * 120) * MIN;
    const end = Math.min(to, now);
    while (t < end) {
      t += (20 + Math.floor(rand() * 160 * (1 + (index % 3)))) * MIN; // offline
      const length = (40 + Math.floor(rand() * 380)) * MIN;
      let close = t + length;
      const open = running && close >= end;
      if (open) close = end;
      if (close > from && t < to) {
        const a = Math.max(t, from);
        const b = Math.min(close, to);
        if (b > a) {
          spans.push([a, b]);
          onlineMs += b - a;
        }
      }
      if (open) break;
      let pick = rand() * totalWeight;
      const kind = KINDS.find((k) => (pick -= k[2]) < 0) || KINDS[0];
      if (close >= from && close <= end) {
        const m = { t: close, kind: kind[0], reason: kind[1] };
        marks.push(m);
        closes[kind[0]] = (closes[kind[0]] || 0) + 1;
        lastClose = m;
      }
      t = close;
    }
    return { spans, marks, closes, onlineMs, lastClose };
  }

  window.__mockHealthFor = (accounts, from, to, now) => {
    if (window.__mockHealth) return window.__mockHealth(from, to, now);
    return {
      from, to, now,
      accounts: accounts.map((a, i) => ({
        id: a.id, label: a.profileDir || a.id, name: a.name || a.uid, ...history(i + 1, a.state === 'online', from, to, now),
      })),
    };
  };
})();
