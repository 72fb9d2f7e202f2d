// Checks over the files themselves: the embedded list, the module rules, the command names,
// the texts, the pages' markup and the images' sizes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync, existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import path from "node:path";
import vm from "node:vm";
import { UI_DIR, inlineScripts, scriptHash } from "./support/server.js";

const read = (rel) => readFileSync(path.join(UI_DIR, rel), "utf8");
const EMBEDDED = read("embedded.txt").split("\n").filter(Boolean);

function walk(dir, out = []) {
  for (const name of readdirSync(path.join(UI_DIR, dir))) {
    const rel = dir ? `${dir}/${name}` : name;
    if (statSync(path.join(UI_DIR, rel)).isDirectory()) walk(rel, out);
    else out.push(rel);
  }
  return out;
}

const SCRIPTS = EMBEDDED.filter((p) => p.endsWith(".js") && p.startsWith("assets/") && !p.startsWith("assets/i18n/"));
const moduleOf = (rel) => rel.split("/")[1];

test("the embedded list holds exactly the 93 assets, and ui/ holds nothing else but tests, the mock-up's source, package files and its README", () => {
  assert.equal(EMBEDDED.length, 93);
  assert.equal(new Set(EMBEDDED).size, 93);
  const others = walk("").filter(
    (rel) => !EMBEDDED.includes(rel) && !/^(tests\/|node_modules\/)/.test(rel) && !["package.json", "package-lock.json", "embedded.txt", "README.md"].includes(rel),
  );
  assert.deepEqual(others, ["mockup/library-source.js"]);
  // The shipped scripts load the mock-up's source only on demand, in a plain browser.
  for (const rel of SCRIPTS) assert.doesNotMatch(read(rel), /from\s+"[^"]*mockup\//, rel);
  const missing = EMBEDDED.filter((rel) => !existsSync(path.join(UI_DIR, rel)));
  assert.deepEqual(missing, []);
});

// A clip card's star, check and menu are drawn by library.css as pictures of icons.js's icons.
test("the clip card's button pictures are icons.js's star, check and menu in the buttons' colours", async () => {
  const { icon } = await import(path.join(UI_DIR, "assets/shared/icons.js"));
  const css = read("assets/library/library.css");
  const attrs = (svg) => Object.fromEntries([...svg.match(/^<svg([^>]*)>/)[1].matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
  const body = (svg) => svg.replace(/^<svg[^>]*>/, "").replace(/<\/svg>$/, "");
  const rows = [
    { rule: ".clip-card .clip-star", name: "star", colour: "#fff" },
    { rule: ".clip-card .clip-star.is-on", name: "star", colour: "#ffd60a" },
    { rule: ".clip-card .clip-check", name: "check", colour: "#fff" },
    { rule: ".clip-card .clip-menu", name: "menu", colour: "#fff" },
  ];
  for (const row of rows) {
    const at = css.indexOf(`\n${row.rule} {\n  background-image: url("data:image/svg+xml,`);
    assert.ok(at >= 0, row.rule);
    const data = css.slice(css.indexOf(",", at) + 1, css.indexOf('")', at));
    assert.doesNotMatch(data, /[<>#"]/, `${row.rule}: characters a data address must escape`);
    const svg = decodeURIComponent(data).replaceAll("'", '"');
    const drawn = icon(row.name);
    assert.equal(body(svg), body(drawn), row.rule);
    const want = attrs(drawn);
    const got = attrs(svg);
    for (const key of ["viewBox", "fill", "stroke-width", "stroke-linecap", "stroke-linejoin"]) assert.equal(got[key], want[key], `${row.rule}: ${key}`);
    assert.equal(got.stroke, row.colour, row.rule);
    assert.equal(got.xmlns, "http://www.w3.org/2000/svg", row.rule);
  }
});

function pngSize(rel) {
  const bytes = readFileSync(path.join(UI_DIR, rel));
  assert.equal(bytes.subarray(0, 8).toString("hex"), "89504e470d0a1a0a", `${rel} is a PNG`);
  assert.equal(bytes.subarray(12, 16).toString("latin1"), "IHDR");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test("the mascot strips are 60 px high with 80-px frames", () => {
  const frames = { idle: 6, saved: 7, tap: 9, sleep: 4, antennas: 6 };
  for (const theme of ["dark", "light"]) {
    for (const [pose, n] of Object.entries(frames)) {
      assert.deepEqual(pngSize(`assets/mascot/sprites/${theme}/${pose}.png`), [80 * n, 60], `${theme}/${pose}`);
    }
  }
});

test("the icons have their sizes and are the generator's drawing", () => {
  assert.deepEqual(pngSize("assets/favicon-32.png"), [32, 32]);
  assert.deepEqual(pngSize("assets/apple-touch-icon.png"), [180, 180]);
  const dir = mkdtempSync(path.join(tmpdir(), "nurvo-icons-"));
  try {
    const run = spawnSync("python3", [path.join(UI_DIR, "../scripts/make-icons"), path.join(dir, "icons"), dir], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    for (const name of ["favicon-32.png", "apple-touch-icon.png"]) {
      assert.ok(readFileSync(path.join(dir, name)).equals(readFileSync(path.join(UI_DIR, "assets", name))), `${name}: run scripts/make-icons`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

const SHEET_ORDER = [
  "shared/tokens.css", "shared/base.css", "shell/shell.css", "shared/components.css", "library/library.css",
  "library/viewer.css", "shared/forms.css", "settings/settings.css", "sharing/sharing.css", "recorder/recorder.css",
  "mascot/mascot.css", "shared/sheets.css", "shared/glass.css", "shell/shell-late.css", "settings/updates.css",
  "welcome/welcome.css",
];

for (const [page, withMascot] of [["library.html", true], ["index.html", false]]) {
  test(`${page}: theme script first, style links in order with stamps, scripts at the end`, () => {
    const html = read(page);
    assert.match(html, /<head>\s*<script>/, "the theme script opens the head");
    const links = [...html.matchAll(/<link rel="stylesheet" href="assets\/([^"?]+)\?v=(\d+)">/g)];
    assert.deepEqual(links.map((m) => m[1]), SHEET_ORDER.filter((s) => withMascot || s !== "mascot/mascot.css"));
    for (const m of links) assert.match(m[2], /^\d{14}$/);
    const tail = html.slice(html.lastIndexOf("</main>"));
    assert.match(
      tail,
      /<script src="assets\/i18n\/en\.js\?v=\d{14}"><\/script>\s*<script src="assets\/i18n\/es\.js\?v=\d{14}"><\/script>\s*<script type="module" src="assets\/app\.js"><\/script>\s*<\/body>/,
    );
  });
}

test("the pages: titles, data-page, no inline handlers, eval or style attributes", () => {
  const titles = {
    "library.html": "Nurvo — Library",
    "index.html": "Nurvo — Mockups",
    "settings.html": "Nurvo — Settings",
    "share.html": "Nurvo — Share",
  };
  for (const [page, title] of Object.entries(titles)) {
    const html = read(page);
    assert.ok(html.includes(`<title>${title}</title>`), page);
    assert.doesNotMatch(html, /\son[a-z]+\s*=/i, `${page}: inline handler`);
    assert.doesNotMatch(html, /\sstyle\s*=/i, `${page}: style attribute`);
  }
  assert.match(read("library.html"), /<body data-page="library">/);
  assert.match(read("index.html"), /<body data-page="index">/);
  for (const page of ["settings.html", "share.html"]) assert.match(read(page), /<style nonce="__NURVO_STYLE_NONCE__">/);
  for (const rel of SCRIPTS) {
    const text = read(rel);
    assert.doesNotMatch(text, /\beval\s*\(|new Function\s*\(/, rel);
    // Markup the scripts build: no handlers or style attributes either (styles go through CSSOM).
    assert.doesNotMatch(text, /\s(style|on[a-z]+)=\\?["']/, rel);
  }
});

test("only the bridge touches the host; imports cross modules only through index.js; shared stays inside", () => {
  for (const rel of SCRIPTS) {
    const text = read(rel);
    if (moduleOf(rel) !== "platform") assert.doesNotMatch(text, /__NURVO_HOST__/, rel);
    for (const [, s1, s2] of text.matchAll(/(?:import|export)\s[^;]*?from\s+"([^"]+)"|import\(\s*"([^"]+)"\s*\)/g)) {
      const spec = s1 ?? s2;
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(rel), spec));
      const to = moduleOf(target);
      if (rel === "assets/app.js") {
        assert.match(target, /^assets\/[a-z]+\/index\.js$/, `${rel} → ${spec}`);
        continue;
      }
      if (to !== moduleOf(rel)) assert.match(target, /^assets\/[a-z]+\/index\.js$/, `${rel} → ${spec}`);
      if (moduleOf(rel) === "shared") assert.equal(to, "shared", `${rel} → ${spec}`);
    }
  }
});

// The names the pages invoke and their arguments are checked against the program's command
// table by shell_dispatch_tests (PageCalls); here, that only the bridge talks to the host.
test("only the bridge invokes commands", () => {
  for (const rel of SCRIPTS.filter((r) => moduleOf(r) !== "platform")) assert.doesNotMatch(read(rel), /\binvoke\(/, rel);
});

function table(rel) {
  const context = {};
  vm.runInNewContext(`${read(rel)}; this.table = ${rel.endsWith("en.js") ? "NURVO_TEXT_EN" : "NURVO_TEXT_ES"};`, context);
  return context.table;
}

test("the text tables have the same keys, and every key the pages name exists", () => {
  const en = table("assets/i18n/en.js");
  const es = table("assets/i18n/es.js");
  assert.deepEqual(Object.keys(es).sort(), Object.keys(en).sort());
  for (const [k, v] of Object.entries(es)) assert.ok(v.trim().length > 0, `es ${k}`);
  const named = new Set();
  for (const rel of [...SCRIPTS, ...EMBEDDED.filter((p) => p.endsWith(".html"))]) {
    const text = read(rel);
    for (const [, key] of text.matchAll(/data-i18n="([a-zA-Z0-9_.-]+)"/g)) named.add(key);
    for (const [, pairs] of text.matchAll(/data-i18n-attr="([^"$]+)"/g)) for (const p of pairs.split(";")) named.add(p.split(":")[1]);
    for (const [, key] of text.matchAll(/\b(?:t|tr)\("([a-zA-Z0-9_.-]+)"/g)) named.add(key);
    for (const [, key] of text.matchAll(/(?:swRow|selRow|row|group|hotkeyRow)\(\s*(?:"[a-z_.]+",\s*)?"([a-z]+\.[a-zA-Z0-9_.-]+)"/g)) named.add(key);
  }
  assert.ok(named.size > 150, `${named.size} keys named`);
  const missing = [...named].filter((k) => !(k in en));
  assert.deepEqual(missing, []);
});

// The build's embedding step, run as the build runs it.
const ROOT = path.resolve(UI_DIR, "..");
function embed(list, env = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "nurvo-embed-"));
  const out = path.join(dir, "assets.cpp");
  const run = spawnSync("python3", [path.join(ROOT, "scripts/embed-ui"), list, UI_DIR, out, "program_assets"], {
    env: { ...process.env, ...env },
    encoding: "utf8",
  });
  const text = run.status === 0 ? readFileSync(out, "utf8") : "";
  rmSync(dir, { recursive: true, force: true });
  return { run, text };
}

// The stored bytes of one path, read back from the generated table.
function storedText(table, rel) {
  const entry = new RegExp(`Asset\\{"${rel.replace(/[.]/g, "\\.")}", "[^"]+", \\{bytes_(\\d+), (\\d+)\\}, (\\{hashes_\\d+, \\d+\\}|\\{\\})\\}`).exec(table);
  assert.ok(entry, rel);
  const bytes = new RegExp(`bytes_${entry[1]}\\[\\] = \\{\\n([\\d,\\n]*)0\\};`).exec(table)[1];
  const data = Buffer.from(bytes.split(/[,\n]/).filter(Boolean).map(Number));
  assert.equal(data.length, Number(entry[2]));
  const hashes = entry[3] === "{}" ? [] : new RegExp(`hashes_${entry[1]}\\[\\] = \\{([^}]*)\\}`).exec(table)[1].match(/"[^"]+"/g).map((h) => h.slice(1, -1));
  return { text: data.toString("utf8"), hashes };
}

test("the build embeds the 93 assets with the build time's stamp and the inline scripts' hashes", () => {
  const { run, text } = embed(path.join(UI_DIR, "embedded.txt"), { SOURCE_DATE_EPOCH: "1772917509" });
  assert.equal(run.status, 0, run.stderr);
  assert.equal((text.match(/ {4}Asset\{"/g) ?? []).length, 93);
  for (const page of ["library.html", "index.html"]) {
    const { text: html, hashes } = storedText(text, page);
    const stamps = [...html.matchAll(/\?v=(\d+)"/g)].map((m) => m[1]);
    assert.equal(stamps.length, page === "library.html" ? 18 : 17);
    assert.deepEqual([...new Set(stamps)], ["20260307210509"]);
    assert.deepEqual(hashes.map((h) => `'sha256-${h}'`), inlineScripts(html).map(scriptHash));
  }
  assert.equal(storedText(text, "assets/app.js").text, read("assets/app.js"));
});

test("the build fails on a listed path that names no file", () => {
  const dir = mkdtempSync(path.join(tmpdir(), "nurvo-list-"));
  const list = path.join(dir, "embedded.txt");
  writeFileSync(list, "library.html\nassets/gone.js\n");
  const { run } = embed(list);
  rmSync(dir, { recursive: true, force: true });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /missing files: assets\/gone\.js/);
});
