// Page side of the bridge in the desktop window, injected before the page's
// own script. Same API as in browser mode: window.go.main.App.<Method>(...args)
// (a Promise that resolves with the result or rejects with the error text) and
// window.runtime.EventsOn(name, handler). Calls go to the window's script
// message handler, whose reply is the JSON text {"result": ...} or
// {"error": "..."}; events arrive through window.__dorvaneEvents.
(() => {
  const methods = __DORVANE_METHODS__;
  const handler = window.webkit.messageHandlers.dorvane;

  async function call(name, args) {
    let reply;
    try {
      // JSON keeps names that are not valid UTF-8 (lone surrogates) intact.
      reply = await handler.postMessage(JSON.stringify([name, args]));
    } catch (e) {
      throw 'Dorvane did not answer ' + name + ': ' + (e && e.message ? e.message : e);
    }
    let body;
    try {
      body = JSON.parse(reply);
    } catch {
      throw 'malformed answer to ' + name;
    }
    if (body && typeof body === 'object' && 'error' in body) throw String(body.error);
    return body ? body.result : undefined;
  }

  const App = {};
  for (const name of methods) App[name] = (...args) => call(name, args);
  window.go = { main: { App } };

  const listeners = new Map();
  window.runtime = {
    EventsOn(name, handler) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      // Wrapped, so that one handler registered twice is called twice, as in browser mode.
      const entry = (args) => handler(...args);
      listeners.get(name).add(entry);
      return () => listeners.get(name).delete(entry);
    },
  };

  // batch: [[name, [args...]], ...] in the order the program sent them.
  Object.defineProperty(window, '__dorvaneEvents', {
    value(batch) {
      for (const [name, args] of batch) {
        for (const entry of [...(listeners.get(name) || [])]) {
          try {
            entry(Array.isArray(args) ? args : [args]);
          } catch (e) {
            console.error(e);
          }
        }
      }
    },
  });
})();
