// The page's one event bus: how a module tells the others that something happened.
const listeners = new Map();

export function on(type, listener) {
  if (!listeners.has(type)) listeners.set(type, new Set());
  listeners.get(type).add(listener);
  return () => listeners.get(type)?.delete(listener);
}

export function emit(type, data) {
  for (const listener of [...(listeners.get(type) ?? [])]) {
    try {
      listener(data);
    } catch (error) {
      // One faulty listener must not stop the others from hearing the news.
      console.error(`bus: ${type}:`, error);
    }
  }
}
