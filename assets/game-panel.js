// vn-desktop game panel (window.__VN_PANEL). Registered in every game page before the game's
// own scripts. It watches the page's WebSockets to show the game connection's state and frame
// counts, keeps the account's recent task reports, and opens with a right-click or F2.
(function () {
  "use strict";
  if (window.__VN_PANEL) return;

  const VERSION = '1.3.0';
  var MAX_REPORTS = 60;
  var CMD_NAMES = { 0: "ACK", 1: "LOGIN", 2: "USER_DISCONNECT", 5: "PUSH_KICK_OUT", 10007: "MARCH_INFO",
                    10019: "USER_MARCH_INFO", 10020: "PUSH_TERRITORY_INFO", 13001: "PUSH_RESTART_GAME" };

  // ---------- the game connection, seen from the page's WebSocket ----------
  // The socket that last carried a game frame (12-byte header) is the game's.
  var conn = { url: "", state: "none", in: 0, out: 0, byCmd: {}, lastInAt: 0, lastOutAt: 0, openedAt: 0, closedAt: 0, socket: null };

  function frameCmd(data) {
    try {
      var bytes = null;
      if (data instanceof ArrayBuffer) bytes = new DataView(data);
      else if (ArrayBuffer.isView(data)) bytes = new DataView(data.buffer, data.byteOffset, data.byteLength);
      if (!bytes || bytes.byteLength < 12) return null;
      return bytes.getInt32(0);
    } catch (e) {
      return null;
    }
  }

  function adopt(ws, url) {
    if (conn.socket === ws) return;
    conn.socket = ws;
    conn.url = url;
    conn.in = 0;
    conn.out = 0;
    conn.byCmd = {};
    conn.openedAt = Date.now();
    conn.closedAt = 0;
  }

  function watch(ws, url) {
    ws.addEventListener("open", function () { if (conn.socket === ws || !conn.socket) { conn.state = "open"; } });
    ws.addEventListener("message", function (ev) {
      var cmd = frameCmd(ev.data);
      if (cmd === null) return;
      adopt(ws, url);
      conn.state = "open";
      conn.in++;
      conn.lastInAt = Date.now();
      conn.byCmd[cmd] = (conn.byCmd[cmd] || 0) + 1;
    });
    ws.addEventListener("close", function () {
      if (conn.socket !== ws) return;
      conn.state = "closed";
      conn.closedAt = Date.now();
    });
    var send = ws.send;
    ws.send = function (data) {
      var cmd = frameCmd(data);
      if (cmd !== null) {
        adopt(ws, url);
        conn.out++;
        conn.lastOutAt = Date.now();
      }
      return send.apply(this, arguments);
    };
  }

  (function wrapWebSocket() {
    var Native = window.WebSocket;
    if (typeof Native !== "function") return;
    function TrackedWebSocket(url, protocols) {
      var ws = protocols === undefined ? new Native(url) : new Native(url, protocols);
      try { watch(ws, String(url)); } catch (e) { /* never break the game's socket */ }
      return ws;
    }
    TrackedWebSocket.prototype = Native.prototype;
    ["CONNECTING", "OPEN", "CLOSING", "CLOSED"].forEach(function (k) {
      try { Object.defineProperty(TrackedWebSocket, k, { value: Native[k] }); } catch (e) { /* read-only */ }
    });
    window.WebSocket = TrackedWebSocket;
  })();

  function connection() {
    var byName = {};
    Object.keys(conn.byCmd).forEach(function (c) { byName[CMD_NAMES[c] || "c=" + c] = conn.byCmd[c]; });
    return { url: conn.url, state: conn.state, in: conn.in, out: conn.out, byCmd: byName,
             lastInAt: conn.lastInAt, lastOutAt: conn.lastOutAt, openedAt: conn.openedAt, closedAt: conn.closedAt };
  }

  // ---------- task reports ----------
  var reports = [];
  window.addEventListener("vn-task-report", function (ev) {
    var d = ev.detail || {};
    reports.push({ at: d.at || Date.now(), line: String(d.line || "") });
    if (reports.length > MAX_REPORTS) reports.splice(0, reports.length - MAX_REPORTS);
    if (panel && panel.open) render();
  });

  // ---------- the panel ----------
  var panel = null;
  var refreshTimer = 0;

  function el(tag, css, text) {
    var e = document.createElement(tag);
    if (css) e.style.cssText = css;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function clock(ms) {
    if (!ms) return "-";
    var d = new Date(ms);
    function two(n) { return (n < 10 ? "0" : "") + n; }
    return two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
  }
  function ago(ms) {
    if (!ms) return "从未";
    var s = Math.max(0, Math.round((Date.now() - ms) / 1000));
    return s < 60 ? s + " 秒前" : Math.round(s / 60) + " 分钟前";
  }
  var STATE_TEXT = { none: "未连接", open: "已连接", closed: "已断开" };

  function build() {
    var root = el("div", "position:fixed;top:40px;right:40px;width:380px;max-height:80vh;overflow:auto;z-index:2147483647;" +
      "background:rgba(20,26,34,.96);color:#e8eef5;font:12px/1.5 sans-serif;border:1px solid #4a5d73;border-radius:6px;" +
      "box-shadow:0 6px 24px rgba(0,0,0,.5);padding:10px 12px;display:none");
    root.id = "vn-panel";
    var head = el("div", "display:flex;justify-content:space-between;align-items:center;margin-bottom:6px");
    head.appendChild(el("b", "", "VN 面板 " + VERSION));
    var close = el("button", "background:none;border:0;color:#9fb3c8;cursor:pointer;font-size:14px", "✕");
    close.addEventListener("click", function () { hide(); });
    head.appendChild(close);
    root.appendChild(head);
    var body = el("div");
    root.appendChild(body);
    (document.body || document.documentElement).appendChild(root);
    return { root: root, body: body, open: false };
  }

  function section(title) {
    var s = el("div", "margin:8px 0 2px;color:#f3c46b;font-weight:bold", title);
    panel.body.appendChild(s);
  }
  function row(text, css) { panel.body.appendChild(el("div", css || "", text)); }

  function render() {
    if (!panel) return;
    panel.body.textContent = "";
    var lib = window.__VN_LIB;
    var p = lib && lib.player ? lib.player() : null;
    section("游戏");
    row("场景：" + ((p && p.scene) || "-") + (p && p.name ? " · 角色：" + p.name : "") + (p && p.uid ? " · UID " + p.uid : ""));
    var c = connection();
    section("连接");
    row("状态：" + (STATE_TEXT[c.state] || c.state) + " · 收 " + c.in + " · 发 " + c.out);
    row("最后收到：" + ago(c.lastInAt) + " · 最后发送：" + ago(c.lastOutAt));
    var top = Object.keys(c.byCmd).sort(function (a, b) { return c.byCmd[b] - c.byCmd[a]; }).slice(0, 6);
    if (top.length) row(top.map(function (k) { return k + " ×" + c.byCmd[k]; }).join(" · "), "color:#9fb3c8");
    var tasks = window.__VN_TASKS && window.__VN_TASKS.list ? window.__VN_TASKS.list() : [];
    if (tasks.length) {
      section("任务");
      tasks.forEach(function (t) {
        var line = el("label", "display:block;cursor:pointer");
        var box = el("input");
        box.type = "checkbox";
        box.checked = t.on;
        box.addEventListener("change", function () { window.__VN_TASKS.set(t.id, box.checked); });
        line.appendChild(box);
        line.appendChild(document.createTextNode(" " + t.name));
        panel.body.appendChild(line);
      });
    }
    section("最近任务汇报");
    if (!reports.length) row("（暂无）", "color:#9fb3c8");
    reports.slice(-15).reverse().forEach(function (r) {
      row(clock(r.at) + " " + r.line.replace(/^\[VN-TASK\] /, ""), "white-space:pre-wrap;word-break:break-all");
    });
  }

  function show() {
    if (!panel) panel = build();
    panel.open = true;
    panel.root.style.display = "block";
    render();
    clearInterval(refreshTimer);
    refreshTimer = setInterval(render, 1000);
  }
  function hide() {
    if (!panel) return;
    panel.open = false;
    panel.root.style.display = "none";
    clearInterval(refreshTimer);
  }
  function toggle() { if (panel && panel.open) hide(); else show(); }

  window.addEventListener("contextmenu", function (ev) {
    if (panel && panel.root.contains(ev.target)) return;
    ev.preventDefault();
    toggle();
  }, true);
  window.addEventListener("keydown", function (ev) {
    if (ev.key === "F2") {
      ev.preventDefault();
      toggle();
    }
  }, true);

  window.__VN_PANEL = {
    version: VERSION,
    show: show,
    hide: hide,
    toggle: toggle,
    isOpen: function () { return !!(panel && panel.open); },
    connection: connection,
    reports: function () { return reports.slice(); }
  };
})();
