// Installed into every page of the main window before the page's own scripts run:
//   window.vnApp.<Operation>(...args)  -> Promise of the JSON result; rejects with an Error
//                                         whose message is the operation's error text
//   window.vnEvents.on(name, handler)  -> returns a function that removes the handler
//   window.vnEvents.off(name, handler)
// Calls made before the channel to the program is open wait for it.
(function () {
  'use strict';
  if (window.vnApp) return;

  // Ids carry a per-document prefix so an answer meant for a page that has since reloaded
  // cannot settle a call of the new page.
  const session = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let nextId = 1;
  const pending = new Map();
  const waiting = [];
  const listeners = new Map();
  let bridge = null;

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      let text;
      try {
        text = JSON.stringify(args);
      } catch (e) {
        reject(e instanceof Error ? e : new Error(String(e)));
        return;
      }
      const id = session + ':' + nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      if (bridge) bridge.call(id, name, text);
      else waiting.push([id, name, text]);
    });
  }

  function onReply(id, ok, text) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (!ok) {
      p.reject(new Error(text));
      return;
    }
    try {
      p.resolve(JSON.parse(text));
    } catch (e) {
      p.reject(e);
    }
  }

  function onEvent(name, payloadText) {
    const handlers = listeners.get(name);
    if (!handlers) return;
    let payload;
    if (payloadText) {
      try {
        payload = JSON.parse(payloadText);
      } catch (e) {
        payload = payloadText;
      }
    }
    for (const h of Array.from(handlers)) {
      try {
        h(payload);
      } catch (e) {
        console.error('[vnEvents] ' + name + ':', e);
      }
    }
  }

  window.vnApp = new Proxy(Object.create(null), {
    get: function (_target, prop) {
      // Not a thenable, not a string-convertible object: only operation names are functions.
      if (typeof prop !== 'string' || prop === 'then' || prop === 'toJSON') return undefined;
      return function () {
        return invoke(prop, Array.prototype.slice.call(arguments));
      };
    },
  });

  window.vnEvents = {
    on: function (name, handler) {
      if (typeof handler !== 'function') return function () {};
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return function () {
        window.vnEvents.off(name, handler);
      };
    },
    off: function (name, handler) {
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(handler);
    },
  };

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.vnBridge;
      bridge.replied.connect(onReply);
      bridge.eventSent.connect(onEvent);
      for (const w of waiting.splice(0)) bridge.call(w[0], w[1], w[2]);
    });
  }
  connect();
})();
