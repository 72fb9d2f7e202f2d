// A small static server for ui/ on loopback, answering with the production policy: the
// fourteen directives, the SHA-256 hashes of the page's inline scripts in script-src, and a
// fresh value in place of the style-nonce placeholder.
import { createServer } from "node:http";
import { createHash, randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const STYLE_NONCE_PLACEHOLDER = "__NURVO_STYLE_NONCE__";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".md": "text/markdown; charset=utf-8",
};

export function inlineScripts(html) {
  return [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
}

export function scriptHash(text) {
  return `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;
}

// mediaOrigin: a loopback origin admitted for media besides the scheme, as the Linux window
// admits its loopback media listener.
export function policy(hashes, mediaOrigin) {
  return [
    "default-src 'none'",
    `script-src 'self'${hashes.map((h) => ` ${h}`).join("")}`,
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: nurvo:",
    `media-src nurvo:${mediaOrigin ? ` ${mediaOrigin}` : ""}`,
    "font-src 'self'",
    "connect-src ipc:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-src 'none'",
    "frame-ancestors 'none'",
    "worker-src 'none'",
    "manifest-src 'none'",
  ].join("; ");
}

// Answers a GET of the media file with its bytes or the asked range, for any origin.
async function serveMedia(req, res, file) {
  const body = await readFile(file);
  const headers = { "content-type": "video/mp4", "accept-ranges": "bytes", "access-control-allow-origin": "*", "cache-control": "no-cache" };
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? "");
  if (!range) {
    res.writeHead(200, { ...headers, "content-length": body.length }).end(body);
    return;
  }
  const start = range[1] === "" ? Math.max(0, body.length - Number(range[2])) : Number(range[1]);
  const end = range[1] !== "" && range[2] !== "" ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
  res
    .writeHead(206, { ...headers, "content-length": end - start + 1, "content-range": `bytes ${start}-${end}/${body.length}` })
    .end(body.subarray(start, end + 1));
}

// options.media: an MP4 file served for every address under /media/ (those holding "broken"
// answer 404); the pages' policy then admits this server's origin for media.
export async function startServer(options = {}) {
  let origin = "";
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://localhost");
    if (options.media && url.pathname.startsWith("/media/")) {
      if (url.pathname.includes("broken")) res.writeHead(404, { "access-control-allow-origin": "*" }).end();
      else await serveMedia(req, res, options.media).catch(() => res.writeHead(500).end());
      return;
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, "") || "index.html";
    const file = path.join(UI_DIR, rel);
    if (!file.startsWith(UI_DIR + path.sep) || rel.startsWith("node_modules") || rel.startsWith("tests")) {
      res.writeHead(404).end();
      return;
    }
    try {
      let body = await readFile(file);
      const type = TYPES[path.extname(file)] ?? "application/octet-stream";
      const headers = { "content-type": type, "x-content-type-options": "nosniff", "cache-control": "no-store" };
      if (type.startsWith("text/html")) {
        const text = body.toString("utf8");
        headers["content-security-policy"] = policy(inlineScripts(text).map(scriptHash), options.media ? origin : null);
        body = Buffer.from(text.replaceAll(STYLE_NONCE_PLACEHOLDER, randomBytes(16).toString("base64")));
      }
      res.writeHead(200, headers).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    close: () =>
      new Promise((r) => {
        server.close(r);
        server.closeAllConnections();
      }),
  };
}
