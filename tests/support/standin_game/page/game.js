// Stand-in of the game's web client: a tiny engine (director, scenes, nodes, components), the
// module loader with the modules other scripts reach into, the login flow over the platform
// layer, and the game connection speaking the binary frame format. A person logs in with the
// form (or QQ); the desktop program's auto-login drives the same internals instead.
(function () {
  "use strict";

  var CMD = { ACK: 0, LOGIN: 1, USER_DISCONNECT: 2, PUSH_KICK_OUT: 5, PUSH_RESTART_GAME: 13001,
              PLAYER_INFO: 20001, MAP_WINDOW: 20002 };

  // ---------- engine ----------
  function Node(name) { this.name = name; this.children = []; this._components = {}; }
  Node.prototype.addChild = function (child) { this.children.push(child); child.parent = this; return child; };
  Node.prototype.addComponent = function (name, component) {
    this._components[name] = component;
    component.node = this;
    return component;
  };
  Node.prototype.getComponent = function (name) { return this._components[name] || null; };

  var director = {
    _scene: null,
    getScene: function () { return this._scene; },
    runScene: function (scene) { this._scene = scene; ui.scene(scene.name); }
  };
  window.cc = { director: director, Node: Node, ENGINE_VERSION: "stand-in" };

  // ---------- storage: the game keeps its values under "topwar_" as JSON ----------
  function store(key, value) {
    try { localStorage.setItem("topwar_" + key, JSON.stringify(value)); } catch (e) { /* private mode */ }
  }

  // ---------- modules ----------
  var GLOBAL = {
    token: "", game_ip: "", uid: 0, serverId: 0,
    ResourceUrl: location.origin + "/webgame/res/",
    LocalResourceUrl: location.origin + "/webgame/local-res/",
    LocalTestImage: false,
    changeServerId: null, changeServerIp: null, ShowServers: true, JumpServer: true
  };
  var LoginFlowArgs = { serverInfoToken: "", serverId: "", errCode: "", errCodeMsg: "" };
  var DATA = { UserData: { Name: "0", Level: 0, PlayerInfoData: { playerInfo: {} } } };

  function PlatformCore() {
    this.platformSID = "";
    this.channelPlatform = "";  // set by an interactive login; empty when a login is replayed
    this.authCode = "";         // what the operator (or QQ) handed out at the last interactive login
  }
  PlatformCore.prototype.setServerListParam = function (p) {
    p.platform = this.channelPlatform || "webgame";
    p.sid = this.platformSID;
    p.code = this.authCode;
    return p;
  };
  PlatformCore.prototype.setLoginParam = function (p) {
    p.platform = this.channelPlatform || "webgame";
    p.sid = this.platformSID;
    return p;
  };
  // The platform's own login: the person's form (or the QQ grant) against the operator.
  PlatformCore.prototype.login = function (callbacks) {
    var self = this;
    var form = ui.formValues();
    var qq = this.qqGrant;
    var request = { uid: form.uid, serverId: form.serverId, platform: qq ? "webgameqq" : "webgame" };
    postJson("/webgame/api/login", request).then(function (answer) {
      if (!answer.ok) throw new Error(answer.err);
      self.channelPlatform = request.platform;
      self.authCode = qq ? JSON.stringify({ access_token: qq.accessToken, openid: qq.openId, ret: 0 }) : answer.authCode;
      if (callbacks && callbacks.success) callbacks.success({ code: answer.token, errno: 0 });
    }).catch(function (e) {
      if (callbacks && callbacks.fail) callbacks.fail(String(e && e.message || e));
    });
  };
  var platform = new PlatformCore();

  // ---------- network: the game connection ----------
  var NET = {
    onLogon: null,
    socket: null,
    seq: 0,
    pending: {},
    connect: function (url, loginParams) {
      var ws = new WebSocket(url);
      ws.binaryType = "arraybuffer";
      this.socket = ws;
      var self = this;
      ws.onopen = function () { self.send(CMD.LOGIN, loginParams); };
      ws.onmessage = function (ev) { if (ev.data instanceof ArrayBuffer) self.dispatch(decodeFrame(ev.data)); };
      ws.onclose = function () {
        if (self.socket !== ws) return;
        self.socket = null;
        clearInterval(self.heartbeat);
        ui.status("与服务器的连接已断开");
      };
    },
    connected: function () { return !!this.socket && this.socket.readyState === 1; },
    send: function (cmd, body) {
      if (!this.connected()) return 0;
      var seq = ++this.seq;
      this.socket.send(encodeFrame(cmd, seq, body));
      return seq;
    },
    // Sends and resolves with the JSON answer that carries the same sequence number.
    request: function (cmd, body, timeoutMs) {
      var self = this;
      return new Promise(function (resolve, reject) {
        var seq = self.send(cmd, body);
        if (!seq) return reject(new Error("游戏未连接"));
        var timer = setTimeout(function () {
          delete self.pending[seq];
          reject(new Error("请求超时"));
        }, timeoutMs || 10000);
        self.pending[seq] = function (frame) { clearTimeout(timer); resolve(frame.json); };
      });
    },
    dispatch: function (frame) {
      if (!frame) return;
      var waiting = this.pending[frame.seq];
      if (frame.cmd === CMD.LOGIN) {
        if (this.onLogon) this.onLogon(loginAnswer(frame));
        return;
      }
      if (waiting) {
        delete this.pending[frame.seq];
        return waiting(frame);
      }
      if (frame.cmd === CMD.PLAYER_INFO && frame.json) return playerInfoArrived(frame.json);
      // The notice only; whether the connection ends is the server's business (drop it).
      if (frame.cmd === CMD.PUSH_KICK_OUT) return ui.status("你已被踢下线");
      if (frame.cmd === CMD.USER_DISCONNECT) return ui.status("服务器断开了连接");
      if (frame.cmd === CMD.PUSH_RESTART_GAME) return ui.status("服务器要求重启游戏");
    }
  };

  function encodeFrame(cmd, seq, body) {
    var payload = new TextEncoder().encode(JSON.stringify(body === undefined ? {} : body));
    var buf = new Uint8Array(12 + 1 + payload.length);
    var view = new DataView(buf.buffer);
    view.setInt32(0, cmd);
    view.setInt32(4, seq);
    view.setInt32(8, 1 + payload.length);
    buf[12] = 0;
    buf.set(payload, 13);
    mask(buf, 12, buf.subarray(4, 8).slice());
    return buf.buffer;
  }

  function mask(buf, from, seqBytes) {
    for (var i = from; i < buf.length; i++) buf[i] ^= (seqBytes[(i - from) % 4] | 1);
  }

  function decodeFrame(data) {
    var buf = new Uint8Array(data.slice(0));
    if (buf.length < 12) return null;
    var view = new DataView(buf.buffer);
    var frame = { cmd: view.getInt32(0), seq: view.getInt32(4), len: view.getInt32(8), format: 0, json: null, body: null };
    if (frame.len <= 0 || buf.length < 12 + frame.len) return frame;
    var body = buf.slice(12, 12 + frame.len);
    mask(body, 0, buf.subarray(4, 8));
    frame.format = body[0];
    frame.body = body.subarray(1);
    if (frame.format === 0 && body.length > 1) {
      try { frame.json = JSON.parse(new TextDecoder().decode(frame.body)); } catch (e) { frame.json = null; }
    }
    return frame;
  }

  // Protobuf: the first varint of field 1 in a message.
  function pbField1(bytes, wantWire) {
    var i = 0;
    function varint() {
      var v = 0, mul = 1;
      for (var n = 0; n < 10 && i < bytes.length; n++) {
        var b = bytes[i++];
        v += (b & 0x7f) * mul;
        mul *= 128;
        if (!(b & 0x80)) return v;
      }
      return null;
    }
    while (i < bytes.length) {
      var key = varint();
      if (key === null) return null;
      var field = Math.floor(key / 8), wire = key & 7;
      if (wire === 0) {
        var v = varint();
        if (field === 1 && wantWire === 0) return v;
      } else if (wire === 2) {
        var len = varint();
        var content = bytes.subarray(i, i + len);
        i += len;
        if (field === 1 && wantWire === 2) return content;
      } else if (wire === 1) { i += 8; } else if (wire === 5) { i += 4; } else { return null; }
    }
    return null;
  }

  function loginAnswer(frame) {
    if (frame.format === 0) return frame.json || { s: -1 };
    if (frame.format === 1) {
      var inner = pbField1(frame.body, 2);
      return { s: inner ? pbField1(inner, 0) : -1 };
    }
    if (frame.format === 2 && frame.body.length >= 4) {
      var h = new DataView(frame.body.buffer, frame.body.byteOffset).getUint32(0);
      return { s: pbField1(frame.body.subarray(4, 4 + h), 0) };
    }
    return { s: -1 };
  }

  function playerInfoArrived(info) {
    var named = !!(info.username || info.nickname);
    DATA.UserData.PlayerInfoData.playerInfo = {
      uid: info.uid, username: info.username, nickname: info.nickname, avatarurl: info.avatarurl,
      _data: { uid: info.uid, avatarurl: info.avatarurl, level: info.level }
    };
    DATA.UserData.Level = info.level || 0;
    if (named) DATA.UserData.Name = info.username || info.nickname;
    ui.player(named ? DATA.UserData.Name : "(角色名未加载)");
  }

  // ---------- login flow ----------
  function tokenHead(token) {
    try { return atob(token).split(";")[0].split(","); } catch (e) { return null; }
  }

  function postJson(url, body) {
    return fetch(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
      .then(function (r) { return r.json(); });
  }

  function LoginFlow() { this.state = "idle"; }
  LoginFlow.prototype.startLoginFlow = function () {
    if (this.state !== "idle" && this.state !== "failed") return;
    this.state = "platform-login";
    ui.status("登录中…");
    var self = this;
    platform.login({
      success: function (res) { self.afterPlatformLogin(res); },
      fail: function (why) { self.fail("平台登录失败: " + why); }
    });
  };
  LoginFlow.prototype.fail = function (why) {
    this.state = "failed";
    LoginFlowArgs.errCode = "1";
    LoginFlowArgs.errCodeMsg = why;
    ui.status(why);
  };
  LoginFlow.prototype.afterPlatformLogin = function (res) {
    var self = this;
    var token = (res && res.code) || LoginFlowArgs.serverInfoToken;
    var head = token ? tokenHead(token) : null;
    if (!head || head.length < 4) return this.fail("登录凭证无效");
    LoginFlowArgs.serverInfoToken = token;
    if (!LoginFlowArgs.serverId) LoginFlowArgs.serverId = head[0];
    GLOBAL.token = token;
    if (!GLOBAL.game_ip) GLOBAL.game_ip = head[3];
    var listParams = { token: token };
    platform.setServerListParam(listParams);
    this.state = "server-list";
    postJson("/webgame/api/serverlist", listParams).then(function (answer) {
      if (!answer.ok) return self.fail("服务器列表请求被拒绝: " + answer.err);
      var loginParams = { token: token, serverId: LoginFlowArgs.serverId };
      platform.setLoginParam(loginParams);
      self.state = "connecting";
      NET.onLogon = function (a) { self.onLogon(a, loginParams); };
      NET.connect(GLOBAL.game_ip, loginParams);
    }).catch(function (e) { self.fail("服务器列表请求失败: " + e); });
  };
  LoginFlow.prototype.onLogon = function (answer, loginParams) {
    if (answer.s !== 0) return this.fail("登录失败 (s=" + answer.s + ")");
    this.state = "done";
    var uid = String(answer.uid || tokenHead(loginParams.token)[10] || "");
    GLOBAL.uid = /^\d{1,15}$/.test(uid) ? Number(uid) : uid;
    GLOBAL.serverId = Number(LoginFlowArgs.serverId) || LoginFlowArgs.serverId;
    if (answer.serverInfoToken) {  // the server hands out a fresh credential at every login
      LoginFlowArgs.serverInfoToken = answer.serverInfoToken;
      GLOBAL.token = answer.serverInfoToken;
    }
    store("app_code", LoginFlowArgs.serverInfoToken);
    try { localStorage.setItem("app_code", LoginFlowArgs.serverInfoToken); } catch (e) { /* private mode */ }
    store("platformSID", platform.platformSID || loginParams.platform);
    NET.heartbeat = setInterval(function () { NET.send(CMD.ACK, { t: Date.now() }); }, 5000);
    director.runScene(buildMainScene());
    ui.status("");
  };

  // ---------- QQ: the authorisation pop-up posts its grant to this window ----------
  window.addEventListener("message", function (ev) {
    var d = ev.data;
    if (!d || !d.accessToken || !d.openId) return;
    platform.qqGrant = { accessToken: String(d.accessToken), openId: String(d.openId) };
    // the game parks the grant here for the moment of the login
    try { localStorage.setItem("topwar_app_code", JSON.stringify({ access_token: d.accessToken, openid: d.openId, ret: 0 })); } catch (e) { /* private mode */ }
    var flow = loginFlowOf(director.getScene());
    if (flow) flow.startLoginFlow();
  });

  // ---------- scenes ----------
  var loginFlow = null;
  function buildLaunchScene() {
    var scene = new Node("Launch");
    var canvas = scene.addChild(new Node("Canvas"));
    canvas.addChild(new Node("Background"));
    var layer = canvas.addChild(new Node("LoginLayer"));
    layer.addChild(new Node("Logo"));
    loginFlow = layer.addChild(new Node("LoginPanel")).addComponent("LoginFlow", new LoginFlow());
    return scene;
  }
  function buildMainScene() {
    var scene = new Node("MainScene");
    var canvas = scene.addChild(new Node("Canvas"));
    canvas.addChild(new Node("WorldMap"));
    canvas.addChild(new Node("MainUI"));
    return scene;
  }
  function loginFlowOf(scene) { return scene && scene.name === "Launch" ? loginFlow : null; }

  // ---------- page UI ----------
  var ui = {
    el: function (id) { return document.getElementById(id); },
    scene: function (name) {
      this.el("scene-name").textContent = name === "Launch" ? "登录" : "游戏中（" + name + "）";
      this.el("login-form").className = name === "Launch" ? "shown" : "";
    },
    status: function (text) { this.el("status").textContent = text; },
    player: function (text) { this.el("player").textContent = "角色: " + text; },
    formValues: function () {
      return { uid: this.el("login-uid").value.trim(), serverId: this.el("login-server").value.trim() || "1" };
    }
  };

  ui.el("login-btn").addEventListener("click", function () {
    platform.qqGrant = null;
    var flow = loginFlowOf(director.getScene());
    if (flow) flow.startLoginFlow();
  });
  ui.el("qq-login-btn").addEventListener("click", function () {
    var frame = ui.el("qq-frame");
    frame.src = "qq-auth.html?uid=" + encodeURIComponent(ui.formValues().uid);
  });

  window.__require = function (name) {
    var modules = {
      LoginFlowOptions: { LoginFlowArgs: LoginFlowArgs },
      GlobalData: { GLOBAL: GLOBAL },
      PlatformCore: { instance: platform },
      NetMgr: { NET: NET },
      DataCenter: { DATA: DATA }
    };
    if (!Object.prototype.hasOwnProperty.call(modules, name)) throw new Error("Cannot find module '" + name + "'");
    return modules[name];
  };

  // The engine needs a moment to load before the first scene shows.
  setTimeout(function () { director.runScene(buildLaunchScene()); }, 150);
})();
