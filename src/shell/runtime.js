// Page side of the bridge, injected before the page's own script. It defines
// window.go.main.App.<Method>(...args) for every bound method (a Promise that
// resolves with the result or rejects with the error text) and
// window.runtime.EventsOn(name, handler) (the handler receives the event's
// arguments positionally; the returned function unsubscribes).
(() => {
  const methods = __DORVANE_METHODS__;

  async function call(name, args) {
    let response;
    try {
      response = await fetch('/api/' + name, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw 'connection to Dorvane lost: ' + (e && e.message ? e.message : e);
    }
    let body;
    try {
      body = await response.json();
    } catch {
      throw 'HTTP ' + response.status + ' from ' + name;
    }
    if (body && typeof body === 'object' && 'error' in body) throw String(body.error);
    return body ? body.result : undefined;
  }

  const App = {};
  for (const name of methods) App[name] = (...args) => call(name, args);
  window.go = { main: { App } };

  let source = null;
  window.runtime = {
    EventsOn(name, handler) {
      if (!source) source = new EventSource('/api/events');
      const listener = (e) => {
        let args;
        try {
          args = JSON.parse(e.data);
        } catch {
          return;
        }
        handler(...(Array.isArray(args) ? args : [args]));
      };
      source.addEventListener(name, listener);
      return () => source.removeEventListener(name, listener);
    },
  };
})();
