/*
 * Builds the JavaScript each page runs at document start to get its host object, and the one-line
 * snippets that later push events into it. host_script writes four constants (INVOKE, KEY,
 * MEDIA_BASE, THUMB_BASE) ahead of the fixed body, and the body reads them by those names, so they
 * must come first and keep them. A deliver_script snippet only reaches listeners in a page where
 * that body has already defined window.__NURVO_HOST__.
 */
#include "shell/webview/host_script.h"

#include <utility>

#include "core/json/writer.h"

namespace nurvo::webview {
namespace {

// Routing in the page: with a channel (a key and window.webkit.messageHandlers.invoke), JSON calls
// go by postMessage and byte arguments (ArrayBuffer or typed views) still go by fetch; with KEY
// null every call is a fetch. A JSON fetch always sends Content-Type application/json, while bytes
// get application/octet-stream only when the caller named no content type. __deliver walks a copy
// of the listeners, so a callback that unlistens does not disturb the loop, and catches each
// callback's error so the others still run.
constexpr std::string_view body = R"JS((() => {
  const listeners = new Map();  // id -> { event, callback }
  // Taken at document start, before any script of the page could replace it.
  const handlers = KEY !== null && window.webkit ? window.webkit.messageHandlers : null;
  const channel = handlers && handlers.invoke ? handlers.invoke : null;
  const isBytes = (args) => args instanceof ArrayBuffer || ArrayBuffer.isView(args);
  const post = async (name, args, headers) => {
    const fields = {};
    for (const [key, value] of Object.entries(headers || {})) {
      fields[key] = String(value);
    }
    const body = JSON.stringify(args === undefined ? {} : args);
    let answer;
    try {
      answer = await channel.postMessage([KEY, String(name), body, fields]);
    } catch (error) {
      throw "the call did not reach Nurvo: " + String(error);
    }
    if (!Array.isArray(answer) || typeof answer[1] !== "string") {
      throw "the call did not reach Nurvo: no answer";
    }
    const value = answer[1] === "" ? null : JSON.parse(answer[1]);
    if (answer[0] === true) {
      return value;
    }
    throw value;
  };
  const call = async (name, args, headers) => {
    if (channel !== null && !isBytes(args)) {
      return post(name, args, headers);
    }
    const init = { method: "POST", headers: Object.assign({}, headers || {}) };
    if (isBytes(args)) {
      init.body = args;
      if (!Object.keys(init.headers).some((key) => key.toLowerCase() === "content-type")) {
        init.headers["Content-Type"] = "application/octet-stream";
      }
    } else {
      init.body = JSON.stringify(args === undefined ? {} : args);
      init.headers["Content-Type"] = "application/json";
    }
    let response;
    try {
      response = await fetch(INVOKE + "/" + encodeURIComponent(name), init);
    } catch (error) {
      throw "the call did not reach Nurvo: " + String(error);
    }
    const text = await response.text();
    const value = text === "" ? null : JSON.parse(text);
    if (response.ok) {
      return value;
    }
    throw value;
  };
  const unlisten = (event, id) => {
    listeners.delete(id);
    return call("host:event.unlisten", { event, id });
  };
  const host = {
    mediaBase: MEDIA_BASE,
    thumbBase: THUMB_BASE,
    invoke: call,
    listen: async (event, callback) => {
      const id = await call("host:event.listen", { event });
      listeners.set(id, { event, callback });
      return () => unlisten(event, id);
    },
    unlisten,
    window: Object.freeze({
      close: () => call("host:window.close"),
      minimize: () => call("host:window.minimize"),
      toggleMaximize: () => call("host:window.toggle_maximize"),
      internalToggleMaximize: () => call("host:window.internal_toggle_maximize"),
      isMaximized: () => call("host:window.is_maximized"),
      setFullscreen: (on) => call("host:window.set_fullscreen", { on: Boolean(on) }),
      startDragging: () => call("host:window.start_dragging"),
    }),
    __deliver: (event, text) => {
      const payload = JSON.parse(text);
      for (const [id, entry] of [...listeners]) {
        if (entry.event === event) {
          try {
            entry.callback({ event, id, payload });
          } catch (error) {
            console.error(error);
          }
        }
      }
    },
  };
  Object.defineProperty(window, "__NURVO_HOST__", { value: Object.freeze(host) });
})();)JS";

}  // namespace

std::string host_script(std::string_view invoke_origin, const MediaBases& media,
                        std::string_view message_key) {
    std::string script = "const INVOKE = ";
    json::write_string(script, invoke_origin);
    script += ";\nconst KEY = ";
    // An empty key is written as null, which leaves the body without a message channel, so every
    // call becomes a fetch to INVOKE.
    if (message_key.empty()) {
        script += "null";
    } else {
        json::write_string(script, message_key);
    }
    // Each base becomes a JSON string, or null when empty, always in the order MEDIA_BASE then
    // THUMB_BASE; the pairs hold pointers, so the strings are not copied.
    for (const auto& [name, base] :
         {std::pair{"MEDIA_BASE", &media.clip}, std::pair{"THUMB_BASE", &media.thumb}}) {
        script += ";\nconst ";
        script += name;
        script += " = ";
        if (base->empty()) {
            script += "null";
        } else {
            json::write_string(script, *base);
        }
    }
    script += ";\n";
    script += body;
    // A block of its own, so its constant does not reach the page's global scope.
    return "{\n" + script + "\n}";
}

std::string deliver_script(std::string_view event, std::string_view payload_json) {
    // The guard makes the snippet do nothing in a page without the host object. The payload is
    // passed as a string literal of its JSON text and parsed by JSON.parse in __deliver: event
    // "clip" with payload {"a":1} gives __deliver("clip", "{\"a\":1}").
    std::string script = "window.__NURVO_HOST__ && window.__NURVO_HOST__.__deliver(";
    json::write_string(script, event);
    script += ", ";
    json::write_string(script, payload_json);
    script += ");";
    return script;
}

}  // namespace nurvo::webview
