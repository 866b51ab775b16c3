// Runs the auto-login script against a minimal game in a node VM with a virtual clock and
// prints what happened as JSON.
//   node login_script_harness.js <script file> <scenario JSON file>
// Scenario keys (all optional):
//   scene            name of the scene (default "Launch"); null: no scene yet
//   sceneAfterMs     the scene appears only after this many virtual milliseconds
//   componentAfterMs the LoginFlow component appears only after this
//   missingModules   module names that __require does not know
//   throwOnStart     startLoginFlow throws this many times first
//   successThrows    the game's success callback throws
//   storageThrows    localStorage.setItem throws
//   runs             how many times the script runs against the same platform object (default 1)
//   runMs            virtual time to run (default 130000)
"use strict";
const fs = require("fs");
const vm = require("vm");

const script = fs.readFileSync(process.argv[2], "utf8");
const scenario = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));

// ---------- virtual clock ----------
let now = 0;
let nextId = 1;
const timers = new Map();
function addTimer(fn, ms, repeat) {
  const id = nextId++;
  timers.set(id, { fn, at: now + Math.max(0, ms | 0), every: repeat ? Math.max(1, ms | 0) : 0 });
  return id;
}
function runUntil(end) {
  for (;;) {
    let due = null;
    for (const [id, t] of timers) if (t.at <= end && (!due || t.at < due[1].at || (t.at === due[1].at && id < due[0]))) due = [id, t];
    if (!due) break;
    const [id, t] = due;
    now = t.at;
    if (t.every) t.at += t.every;
    else timers.delete(id);
    t.fn();
  }
  now = end;
}

// ---------- the game ----------
const logs = [];
const storage = {};
const calls = { startLoginFlow: 0, getScene: 0, successArgs: [], serverListParams: [], loginParams: [] };
const sceneName = "scene" in scenario ? scenario.scene : "Launch";
let startThrows = scenario.throwOnStart || 0;

const platform = {
  platformSID: "",
  setServerListParam(p) { p.platform = "webgame"; p.code = "stale"; return p; },
  setLoginParam(p) { p.platform = "webgame"; return p; },
  login(callbacks) { logs.push("game's own login called"); },
};

function makeFlow() {
  return {
    startLoginFlow() {
      calls.startLoginFlow++;
      if (startThrows > 0) { startThrows--; throw new Error("not yet"); }
      // what the game does: platform login, then the two parameter builders
      platform.login({
        success(res) {
          calls.successArgs.push(res);
          const list = { token: res.code };
          platform.setServerListParam(list);
          calls.serverListParams.push(list);
          const login = { token: res.code };
          platform.setLoginParam(login);
          calls.loginParams.push(login);
          if (scenario.successThrows) throw new Error("boom");
        },
      });
    },
  };
}
let flow = makeFlow();

function node(name, component, children) {
  return { name, children: children || [], getComponent: (n) => (n === "LoginFlow" ? component() : null) };
}
const scene = {
  name: sceneName,
  children: [
    node("Canvas", () => null, [node("Background", () => null), node("Layer", () => null, [
      node("Panel", () => (now >= (scenario.componentAfterMs || 0) ? flow : null)),
    ])]),
  ],
};

const modules = {
  LoginFlowOptions: { LoginFlowArgs: { serverInfoToken: "old", serverId: "0", errCode: "9", errCodeMsg: "x" } },
  GlobalData: { GLOBAL: { token: "", game_ip: "", ShowServers: true, JumpServer: true, changeServerId: 3, changeServerIp: "1.2.3.4" } },
  PlatformCore: { instance: platform },
};
for (const m of scenario.missingModules || []) delete modules[m];

const sandbox = {
  console: { log: (...a) => logs.push(a.join(" ")) },
  localStorage: {
    getItem: (k) => (k in storage ? storage[k] : null),
    setItem: (k, v) => {
      if (scenario.storageThrows) throw new Error("quota");
      storage[k] = String(v);
    },
    removeItem: (k) => { delete storage[k]; },
  },
  setTimeout: (fn, ms) => addTimer(fn, ms, false),
  setInterval: (fn, ms) => addTimer(fn, ms, true),
  clearInterval: (id) => timers.delete(id),
  clearTimeout: (id) => timers.delete(id),
  __require: (name) => {
    if (!(name in modules)) throw new Error("Cannot find module '" + name + "'");
    return modules[name];
  },
  cc: {
    director: {
      getScene() {
        calls.getScene++;
        if (sceneName === null || now < (scenario.sceneAfterMs || 0)) return null;
        return scene;
      },
    },
  },
};
sandbox.window = sandbox;
vm.createContext(sandbox);

const runs = scenario.runs || 1;
const runMs = scenario.runMs || 130000;
const builders = [];
for (let r = 0; r < runs; r++) {
  if (r > 0) flow = makeFlow();  // a new document: new game objects except the shared platform
  vm.runInContext(script, sandbox);
  runUntil(now + runMs);
  builders.push(platform.setServerListParam);
}

process.stdout.write(JSON.stringify({
  logs,
  storage,
  args: modules.LoginFlowOptions ? modules.LoginFlowOptions.LoginFlowArgs : null,
  global: modules.GlobalData ? modules.GlobalData.GLOBAL : null,
  platformSID: platform.platformSID,
  paramHooked: platform.__vnParamHooked === true,
  loginHooked: platform.__vnLoginHooked === true,
  buildersRewrapped: builders.length > 1 && builders[0] !== builders[builders.length - 1],
  calls,
  pendingTimers: timers.size,
}));
