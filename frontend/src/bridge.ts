// Access to the application object behind the script bridge.
//
// The shell injects `window.go.main.App` (one function per bound method) and
// `window.runtime.EventsOn` before this script runs. A method that is not
// bound, or a page opened without any backend, must not break the page: the
// call simply becomes a rejected promise that the caller reports like any
// other backend error.

type BridgeFn = (...args: unknown[]) => Promise<unknown>;

interface BridgeWindow {
  go?: { main?: { App?: Record<string, BridgeFn | undefined> } };
  runtime?: { EventsOn?: (name: string, handler: (...args: any[]) => void) => unknown };
}

function bound(): Record<string, BridgeFn | undefined> | undefined {
  return (window as unknown as BridgeWindow).go?.main?.App;
}

function call(method: string, args: unknown[]): Promise<any> {
  const fn = bound()?.[method];
  if (typeof fn !== 'function') {
    return Promise.reject(new Error(`${method} is not available`));
  }
  try {
    // Wrapped so that a synchronous throw and a non-promise result behave
    // like the usual promise.
    return Promise.resolve(fn(...args));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** `api.Method(args…)` calls the bound method of that name. */
export const api: Record<string, (...args: any[]) => Promise<any>> = new Proxy(
  {},
  {
    get(_target, prop) {
      if (typeof prop !== 'string') return undefined;
      return (...args: unknown[]) => call(prop, args);
    },
  },
);

/** Subscribes to a backend event; the handler gets its values positionally. */
export function on(name: string, handler: (...args: any[]) => void): void {
  const events = (window as unknown as BridgeWindow).runtime?.EventsOn;
  if (typeof events === 'function') events(name, handler);
}

/** A list from the backend: null or missing counts as empty. */
export function list<T>(v: T[] | null | undefined): T[] {
  return Array.isArray(v) ? v : [];
}
