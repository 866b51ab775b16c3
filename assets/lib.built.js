// vn-desktop operations library and task engine. Registered in every game page before the
// game's own scripts; it waits for the game to come up and never blocks it. Exposes
// window.__VN_LIB (operations the desktop calls through LibEval) and window.__VN_TASKS (task
// switches, scenes and the warzone engine).
(function () {
  "use strict";
  if (window.__VN_LIB) return;

  var VERSION = "1.3.0";
  var TASK_PREFIX = "[VN-TASK] ";
  var CMD = { ACK: 0, MAP_WINDOW: 20002 };
  // The most windows the desktop takes in one search; a search never asks for more, here or there.
  var MAX_SEARCH_WINDOWS = 2000;

  // The task table; tasks.json lists the same tasks for the desktop's user interface.
  var TASKS = [
    { id: "status-report", name: "状态汇报", defaultOn: true,
      settings: { intervalSec: 300 } },
    { id: "keep-alive", name: "保持在线", defaultOn: false,
      settings: { idleSec: 30 } },
    { id: "duel-army-log", name: "决斗军团记录", defaultOn: false,
      settings: { intervalSec: 600 } },
    { id: "warzone-engine", name: "战区搜索节点", defaultOn: true,
      settings: { maxWindows: MAX_SEARCH_WINDOWS } }
  ];

  var PRESET_SCENES = [
    { id: "daily", name: "日常", on: { "status-report": true, "keep-alive": true, "duel-army-log": true, "warzone-engine": false },
      settings: {} },
    { id: "engine", name: "挂机搜索", on: { "status-report": false, "keep-alive": true, "duel-army-log": false, "warzone-engine": true },
      settings: { "keep-alive": { idleSec: 20 } } }
  ];

  function message(e) { return e && e.message ? e.message : String(e); }

  // ---------- the game's internals, every read guarded ----------
  function gameModule(name) {
    try { return typeof window.__require === "function" ? window.__require(name) : null; } catch (e) { return null; }
  }
  function sceneName() {
    try { var s = window.cc && window.cc.director && window.cc.director.getScene(); return (s && s.name) || ""; } catch (e) { return ""; }
  }
  function inGame() { var s = sceneName(); return s !== "" && s !== "Launch"; }
  function globalData() { var m = gameModule("GlobalData"); return (m && m.GLOBAL) || null; }
  function net() { var m = gameModule("NetMgr"); return (m && m.NET) || null; }
  function uid() { var G = globalData(); return G && G.uid ? String(G.uid) : ""; }
  function player() {
    var G = globalData() || {};
    var dc = gameModule("DataCenter");
    var user = (dc && dc.DATA && dc.DATA.UserData) || {};
    var info = (user.PlayerInfoData && user.PlayerInfoData.playerInfo) || {};
    var named = !!(info.username || info.nickname);
    return { uid: uid(), serverId: G.serverId ? String(G.serverId) : "", name: named ? (user.Name || info.username || info.nickname) : "",
             level: user.Level || 0, scene: sceneName() };
  }
  function connected() {
    var n = net();
    if (n && typeof n.connected === "function") { try { return !!n.connected(); } catch (e) { return false; } }
    var panel = window.__VN_PANEL;
    return !!(panel && panel.connection && panel.connection().state === "open");
  }

  // ---------- task reports: the desktop's binding, else the console ----------
  function report(text) {
    var line = TASK_PREFIX + String(text);
    try {
      if (typeof window.__vnTaskLog === "function") window.__vnTaskLog(line);
      else console.log(line);
    } catch (e) {
      try { console.log(line); } catch (e2) { /* nothing left to tell */ }
    }
    try { window.dispatchEvent(new CustomEvent("vn-task-report", { detail: { at: Date.now(), line: line } })); } catch (e) { /* no DOM events */ }
    return line;
  }
  function duelArmy(record) { return report("[DUEL-ARMY] " + JSON.stringify(record)); }

  // ---------- persisted state, per game uid ----------
  function storageKey(kind) { return "__vn_" + kind + ":" + (uid() || "-"); }
  function load(kind, fallback) {
    try { var v = JSON.parse(localStorage.getItem(storageKey(kind)) || "null"); return v || fallback; } catch (e) { return fallback; }
  }
  function save(kind, value) {
    try { localStorage.setItem(storageKey(kind), JSON.stringify(value)); return true; } catch (e) { return false; }
  }
  function taskById(id) { for (var i = 0; i < TASKS.length; i++) if (TASKS[i].id === id) return TASKS[i]; return null; }
  function taskState() {
    var st = load("tasks", null) || { on: {}, settings: {} };
    TASKS.forEach(function (t) {
      if (typeof st.on[t.id] !== "boolean") st.on[t.id] = t.defaultOn;
      var merged = {};
      Object.keys(t.settings).forEach(function (k) { merged[k] = t.settings[k]; });
      var own = (st.settings && st.settings[t.id]) || {};
      Object.keys(own).forEach(function (k) { if (k in merged) merged[k] = own[k]; });
      st.settings[t.id] = merged;
    });
    return st;
  }
  function setting(id, key) { return taskState().settings[id][key]; }
  function isOn(id) { return !!taskState().on[id]; }

  function listTasks() {
    var st = taskState();
    return TASKS.map(function (t) { return { id: t.id, name: t.name, on: !!st.on[t.id], settings: st.settings[t.id] }; });
  }
  function setTask(id, on) {
    if (!taskById(id)) return { ok: false, why: "没有这个任务: " + id };
    var st = taskState();
    st.on[id] = !!on;
    save("tasks", st);
    report((on ? "开启 " : "关闭 ") + taskById(id).name);
    return { ok: true, id: id, on: !!on };
  }
  function setSetting(id, key, value) {
    var t = taskById(id);
    if (!t || !(key in t.settings)) return { ok: false, why: "没有这个设置: " + id + "." + key };
    if (typeof value !== typeof t.settings[key]) return { ok: false, why: "设置类型不符: " + id + "." + key };
    var st = taskState();
    st.settings[id][key] = value;
    save("tasks", st);
    return { ok: true };
  }

  // ---------- scenes: named sets of switches and settings ----------
  function sceneStore() {
    var s = load("scenes", null);
    if (!s || !Array.isArray(s.scenes)) {
      s = { currentId: "", scenes: PRESET_SCENES.map(function (p) { return { id: p.id, name: p.name, on: p.on, settings: p.settings, savedAt: 0 }; }) };
    }
    return s;
  }
  var scenes = {
    list: function () {
      if (!uid()) return { available: false, currentId: "", scenes: [] };
      var s = sceneStore();
      return {
        available: true,
        currentId: s.currentId || "",
        scenes: s.scenes.map(function (sc) {
          var onCount = Object.keys(sc.on || {}).filter(function (k) { return sc.on[k] === true; }).length;
          return { id: sc.id, name: sc.name, onCount: onCount, settingsCount: Object.keys(sc.settings || {}).length, savedAt: sc.savedAt || 0 };
        })
      };
    },
    apply: function (id) {
      if (!uid()) return { ok: false, name: "", on: 0, off: 0, opt: 0, why: "游戏还没登录" };
      var s = sceneStore();
      var sc = s.scenes.filter(function (x) { return x.id === id; })[0];
      if (!sc) return { ok: false, name: "", on: 0, off: 0, opt: 0, why: "没有这个场景: " + id };
      var st = taskState();
      var on = 0, off = 0, opt = 0;
      Object.keys(sc.on || {}).forEach(function (tid) {
        if (!taskById(tid)) return;
        var want = sc.on[tid] === true;
        if (st.on[tid] !== want) { if (want) on++; else off++; }
        st.on[tid] = want;
      });
      Object.keys(sc.settings || {}).forEach(function (tid) {
        if (!taskById(tid)) return;
        var changed = false;
        Object.keys(sc.settings[tid]).forEach(function (k) {
          if (k in st.settings[tid] && st.settings[tid][k] !== sc.settings[tid][k]) { st.settings[tid][k] = sc.settings[tid][k]; changed = true; }
        });
        if (changed) opt++;
      });
      save("tasks", st);
      s.currentId = sc.id;
      save("scenes", s);
      report("切换场景「" + sc.name + "」：开 " + on + " · 关 " + off + " · 设置改 " + opt);
      return { ok: true, name: sc.name, on: on, off: off, opt: opt, why: "" };
    },
    // Keeps the current switches and settings under a name (a new scene, or the one of that name).
    save: function (name) {
      if (!uid()) return { ok: false, why: "游戏还没登录" };
      name = String(name || "").trim();
      if (!name) return { ok: false, why: "场景名不能为空" };
      var s = sceneStore();
      var st = taskState();
      var sc = s.scenes.filter(function (x) { return x.name === name; })[0];
      if (!sc) { sc = { id: "s" + Date.now().toString(36), name: name }; s.scenes.push(sc); }
      sc.on = JSON.parse(JSON.stringify(st.on));
      sc.settings = JSON.parse(JSON.stringify(st.settings));
      sc.savedAt = Date.now();
      s.currentId = sc.id;
      return save("scenes", s) ? { ok: true, id: sc.id } : { ok: false, why: "本地存储不可用" };
    },
    remove: function (id) {
      var s = sceneStore();
      var before = s.scenes.length;
      s.scenes = s.scenes.filter(function (x) { return x.id !== id; });
      if (s.currentId === id) s.currentId = "";
      save("scenes", s);
      return { ok: s.scenes.length < before };
    }
  };

  // ---------- game requests ----------
  function request(cmd, body, timeoutMs) {
    var n = net();
    if (!n || typeof n.request !== "function") return Promise.reject(new Error("游戏网络模块不可用"));
    return n.request(cmd, body, timeoutMs);
  }
  function send(cmd, body) {
    var n = net();
    if (!n || typeof n.send !== "function") return 0;
    return n.send(cmd, body);
  }

  // ---------- warzone: engine side and requester side ----------
  var localScan = null;  // {k, done, total} while this page scans by itself
  var localStatus = null;  // the status of this page's own latest scan, running or ended
  var searches = 0;  // makes the ids of searches started within one millisecond differ
  var handed = null;  // {id, k, wins, gapMs} of the search handed to the desktop, until it runs or ends
  var wzResults = [];
  var warzone = {
    canScan: function (k) {
      var zone = Number(k);
      var why = "";
      if (!(zone > 0) || Math.floor(zone) !== zone) why = "战区号无效";
      else if (!inGame()) why = "游戏未进入";
      else if (!connected()) why = "游戏未连接";
      else if (!isOn("warzone-engine")) why = "战区搜索节点任务未开启";
      return JSON.stringify({ ok: why === "", busy: !!localScan, why: why });
    },
    // Always a promise of text, whatever the game's request function does (throws, answers
    // with something that is not a promise, rejects).
    queryWindow: function (q) {
      var k = Number(q && q.k), x = Number(q && q.x), y = Number(q && q.y);
      function failed(e) { return JSON.stringify({ ok: false, k: k, x: x, y: y, points: [], err: message(e) }); }
      function answered(a) {
        a = a && typeof a === "object" ? a : {};
        return JSON.stringify({ ok: a.ok === true, k: k, x: x, y: y, points: Array.isArray(a.points) ? a.points : [], err: a.ok === true ? "" : String(a.err || "查询失败") });
      }
      try {
        if (!inGame() || !connected()) return Promise.resolve("E:游戏未连接");
        // The last step catches an answer that cannot be written out (a cycle, a BigInt).
        return Promise.resolve(request(CMD.MAP_WINDOW, { k: k, x: x, y: y }, 10000)).then(answered, failed).then(null, failed);
      } catch (e) {
        return Promise.resolve(failed(e));
      }
    },
    // Starts a search of windows [{x, y}] in zone k: handed to the desktop when it is there
    // (scanned here after all when the desktop cannot take it), else scanned here one window
    // after another. Returns the job id. The desktop takes at most MAX_SEARCH_WINDOWS windows;
    // more are cut here, and said so.
    search: function (k, windows, gapMs) {
      var id = "wz" + Date.now().toString(36) + "-" + (++searches);
      var all = Array.isArray(windows) ? windows : [];
      var cap = Math.min(Math.floor(Number(setting("warzone-engine", "maxWindows"))) || MAX_SEARCH_WINDOWS, MAX_SEARCH_WINDOWS);
      var wins = all.slice(0, Math.max(cap, 1));
      if (wins.length < all.length) report("战区 " + k + " 搜索只取前 " + wins.length + " 个窗口（共 " + all.length + " 个）");
      var hostAt = Number(window.__VN_WZ_HOST) || 0;
      localStatus = null;
      if (Date.now() - hostAt < 5000) {
        if (!Array.isArray(window.__VN_WZJOB_OUT)) window.__VN_WZJOB_OUT = [];
        window.__VN_WZJOB_OUT.push({ id: id, action: "start", k: Number(k), gapMs: Number(gapMs) || 300, windows: wins });
        handed = { id: id, k: Number(k), wins: wins, gapMs: Number(gapMs) || 300 };
        report("战区 " + k + " 搜索交给桌面端：" + wins.length + " 个窗口");
      } else {
        handed = null;
        scanLocally(id, Number(k), wins, Number(gapMs) || 300);
      }
      return id;
    },
    stop: function (id) {
      if (!Array.isArray(window.__VN_WZJOB_OUT)) window.__VN_WZJOB_OUT = [];
      window.__VN_WZJOB_OUT.push({ id: String(id), action: "stop" });
      if (handed && handed.id === String(id)) handed = null;
      if (localScan) localScan.stopped = true;
      return true;
    },
    // This page's own scan while it runs or once it ended; otherwise what the desktop says.
    status: function () {
      followDesktopJob();
      var job = window.__VN_WZJOB;
      if (localStatus && (!job || job.id === localStatus.id)) {
        return { id: localStatus.id, phase: localStatus.phase, done: localStatus.done, total: localStatus.total };
      }
      return job || null;
    },
    // Takes the results gathered so far (from the desktop or the local scan).
    results: function () {
      followDesktopJob();
      collectDesktopResults();
      var out = wzResults;
      wzResults = [];
      return out;
    }
  };
  // A search the desktop refused ("rejected") or found no search node for ("no-engines") is
  // scanned here instead; one it runs or ended is no longer this page's to take back.
  function followDesktopJob() {
    var job = window.__VN_WZJOB;
    if (!handed || !job || typeof job !== "object" || job.id !== handed.id) return;
    if (job.phase === "no-engines" || job.phase === "rejected") {
      var h = handed;
      handed = null;
      report("战区 " + h.k + " 桌面端未接手（" + (job.why || job.phase) + "），本页自行搜索");
      scanLocally(h.id, h.k, h.wins, h.gapMs);
    } else if (job.phase === "running" || job.phase === "done" || job.phase === "aborted") {
      handed = null;
    }
  }
  function collectDesktopResults() {
    var incoming = window.__VN_WZIN;
    if (!Array.isArray(incoming) || incoming.length === 0) return;
    window.__VN_WZIN = [];
    incoming.forEach(function (r) {
      try { wzResults.push(typeof r === "string" ? JSON.parse(r) : r); } catch (e) { wzResults.push({ ok: false, err: "结果无法解析" }); }
    });
  }
  // One window after another; a window whose query throws, rejects or answers garbage is
  // reported as failed and the scan goes on, so the engine is always free again at the end.
  function scanLocally(id, k, wins, gapMs) {
    var scan = { id: id, k: k, done: 0, total: wins.length, stopped: false, phase: "running" };
    localScan = scan;
    localStatus = scan;
    report("战区 " + k + " 本页自行搜索：" + wins.length + " 个窗口");
    var i = 0;
    function finish() {
      if (localScan === scan) localScan = null;
      scan.phase = scan.stopped ? "aborted" : "done";
      report("战区 " + k + " 搜索" + (scan.stopped ? "已停止" : "完成") + "：" + scan.done + "/" + scan.total);
    }
    function failedWindow(w, why) { return { ok: false, k: k, x: w.x, y: w.y, err: why }; }
    function record(w, answer) {
      if (typeof answer !== "string") { wzResults.push(answer && typeof answer === "object" ? answer : failedWindow(w, "回包为空")); return; }
      if (answer.indexOf("E:") === 0) { wzResults.push(failedWindow(w, answer.slice(2))); return; }
      try { wzResults.push(JSON.parse(answer)); } catch (e) { wzResults.push(failedWindow(w, "回包不是 JSON")); }
    }
    function next() {
      if (scan.stopped || i >= wins.length) return finish();
      var w = wins[i++] || {};
      var asked;
      try { asked = Promise.resolve(warzone.queryWindow({ k: k, x: w.x, y: w.y })); } catch (e) { asked = Promise.reject(e); }
      asked.then(function (answer) { record(w, answer); }, function (e) { wzResults.push(failedWindow(w, message(e))); })
        .catch(function (e) { wzResults.push(failedWindow(w, message(e))); })
        .then(function () {
          scan.done++;
          setTimeout(next, gapMs);
        });
    }
    next();
  }

  // ---------- the task engine ----------
  var lastRun = {};
  var runners = {
    "status-report": function () {
      var p = player();
      var c = window.__VN_PANEL && window.__VN_PANEL.connection ? window.__VN_PANEL.connection() : null;
      report("状态：场景 " + (p.scene || "-") + " · 角色 " + (p.name || "-") + " · 连接 " + (connected() ? "正常" : "断开") +
             (c ? " · 收 " + c.in + " 发 " + c.out : ""));
    },
    "keep-alive": function () {
      var c = window.__VN_PANEL && window.__VN_PANEL.connection ? window.__VN_PANEL.connection() : null;
      var idleSec = setting("keep-alive", "idleSec");
      if (c && c.lastOutAt && Date.now() - c.lastOutAt < idleSec * 1000) return;
      if (send(CMD.ACK, { t: Date.now() })) report("保持在线：发送心跳");
    },
    "duel-army-log": function () {
      var p = player();
      duelArmy({ at: Date.now(), uid: p.uid, name: p.name, serverId: p.serverId, level: p.level });
    },
    "warzone-engine": function () { collectDesktopResults(); }
  };
  function intervalOf(id) {
    var s = taskState().settings[id] || {};
    return 1000 * (s.intervalSec || s.idleSec || 5);
  }
  function tick() {
    if (!inGame()) return;
    var st = taskState();
    TASKS.forEach(function (t) {
      if (!st.on[t.id]) return;
      var now = Date.now();
      if (lastRun[t.id] && now - lastRun[t.id] < intervalOf(t.id)) return;
      lastRun[t.id] = now;
      try { runners[t.id](); } catch (e) { report(t.name + " 出错：" + message(e)); }
    });
  }
  var announced = false;
  setInterval(function () {
    if (!announced && inGame()) {
      announced = true;
      report("操作库 " + VERSION + " 已就绪，进入 " + sceneName());
    }
    try { followDesktopJob(); } catch (e) { report("战区搜索 出错：" + message(e)); }
    tick();
  }, 1000);

  window.__VN_TASKS = {
    list: listTasks,
    set: setTask,
    setSetting: setSetting,
    scenes: scenes,
    warzone: warzone,
    runNow: function (id) {
      if (!runners[id]) return { ok: false, why: "没有这个任务: " + id };
      runners[id]();
      lastRun[id] = Date.now();
      return { ok: true };
    }
  };

  window.__VN_LIB = {
    ready: true,
    version: VERSION,
    ping: function () { return "pong"; },
    scene: sceneName,
    player: player,
    connected: connected,
    connection: function () { return window.__VN_PANEL && window.__VN_PANEL.connection ? window.__VN_PANEL.connection() : null; },
    report: report,
    send: send,
    request: request,
    tasks: listTasks,
    setTask: setTask,
    setSetting: setSetting,
    scenes: scenes,
    warzone: warzone
  };
})();
