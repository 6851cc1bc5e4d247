'use strict';
// Scripts compiled by clickreel --script into a slide show and run in Ruffle
// (headless Chromium, as the other player tests): each case's script is put
// on frame 1 of a three-frame pixelreel show; the test reads what the script
// traced (Ruffle logs trace() on the console) and which frames the movie
// arrived on (a copy of the movie announces every frame by FSCommand, as
// clickreel_test.js does), and compares both with the expected lists.
// Level-4 scripts run in a version-4 movie, level-5 ones in a version-5
// movie.
//
// Usage: node script_test.js --clickreel BIN --pixelreel BIN [--out DIR]
// --out keeps the scripts and movies.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');

// ruffle.js installs the npm packages when they are missing.
const { RUFFLE_CONFIG, WAIT_MS, run } = require('./ruffle.js');
const swf = require('./swf.js');
const { serve, ruffleDir } = require('./serve.js');
const { launch } = require('./browser.js');

const { values: opt } = parseArgs({
  options: {
    clickreel: { type: 'string' }, pixelreel: { type: 'string' }, scanreel: { type: 'string' }, out: { type: 'string' },
  },
});
for (const p of ['clickreel', 'pixelreel', 'scanreel']) {
  if (!opt[p]) throw new Error(`--${p} PROGRAM is needed`);
}

// Ruffle logs a trace() at level info through its web log adapter; the
// console line carries the text between the location and the styles.
const TRACE = /log_adapter\.rs:\d+%c (.*) color: whitesmoke; background: #444 color: gray; font-style: italic color: inherit$/s;
const CONFIG = { ...RUFFLE_CONFIG, logLevel: 'info' };

const CASES = [
  {
    name: 'arithmetic-4', level: 4,
    script: `x = 1 + 2 * 3;
trace(x);
trace(7 / 2);
trace(10 - 4 - 3);
trace(-x + 1);
y = "5";
trace(y * 2);
trace(int(7 / 2));
trace(1 < 2);
trace(3 == 4);
trace(2 >= 2 and not (1 > 2));
x += 3;
x++;
trace(x);`,
    trace: ['7', '3.5', '3', '-6', '10', '3', '1', '0', '1', '11'],
  },
  {
    name: 'strings-4', level: 4,
    script: `s = "hello" & " " & "world";
trace(s);
trace(length(s));
trace(substring(s, 7, 5));
trace(chr(65) add ord("a"));
trace("abc" eq "abc");
trace("abc" lt "abd");
trace("b" ge "c");
trace("it's \\"quoted\\"");`,
    trace: ['hello world', '11', 'world', 'A97', '1', '1', '0', 'it\'s "quoted"'],
  },
  {
    name: 'loops-4', level: 4,
    script: `s = 0;
for (i = 1; i <= 10; i++) { s = s + i; }
trace(s);
n = 0;
while (true) { n++; if (n == 5) break; if (n == 2) continue; trace("n" & n); }
do { n--; } while (n > 2)
trace(n);
t = "";
for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { if (j > i) break; t = t & i & j & " "; } }
trace(t);
trace(x = 4);`,
    trace: ['55', 'n1', 'n3', 'n4', '2', '00 10 11 20 21 22 ', '4'],
  },
  {
    name: 'movie-4', level: 4,
    script: `trace(getProperty("", _currentframe));
trace(getProperty("", _totalframes));
ifFrameLoaded(3) { trace("loaded"); }
target = 3;
trace(random(1));
gotoAndStop(target);`,
    trace: ['1', '3', 'loaded', '0'],
    frames: ['frame 1', 'frame 3'],
  },
  {
    name: 'play-4', level: 4,
    script: 'nextFrame();',
    frames: ['frame 1', 'frame 2'],
  },
  {
    name: 'arithmetic-5', level: 5,
    script: `var x = 1 + 2 * 3;
trace(x);
trace(7 / 2);
trace(17 % 5);
trace(6 & 3 | 8);
trace(1 << 4 >> 1);
trace(-7 >>> 28);
trace(~5);
trace(1 < 2);
trace("5" + 1);
trace("5" - 1);
trace(x == "7");
trace(null == undefined);
trace(2.5 * 4);
trace(x > 3 ? "big" : "small");
trace(0 || "else");
trace(1 && "both");`,
    trace: ['7', '3.5', '2', '10', '8', '15', '-6', 'true', '51', '4', 'true', 'true', '10', 'big', 'else', 'both'],
  },
  {
    name: 'strings-5', level: 5,
    script: `var s = "Hello";
trace(s.length);
trace(s.toUpperCase() + s.charAt(1));
trace(s.indexOf("l"));
trace(s.substr(1, 3));
trace("a,b,c".split(",").length);
trace("tab\\tend".length);
trace("\\x41\\u0042");
trace(typeof s);
trace(typeof 1);
trace(typeof undefined);`,
    trace: ['5', 'HELLOe', '2', 'ell', '3', '7', 'AB', 'string', 'number', 'undefined'],
  },
  {
    name: 'loops-5', level: 5,
    script: `var s = 0;
for (var i = 0; i < 100; i++) { if (i % 2) continue; s += i; }
trace(s);
var n = 10;
while (n > 0) n -= 3;
trace(n);
var k = 0;
do { k++; } while (k < 5);
trace(k);
var out = "";
for (var a = 0; a < 4; a++) {
  switch (a) {
    case 0: out += "zero "; break;
    case 1:
    case 2: out += "small "; break;
    default: out += "big ";
  }
}
trace(out);`,
    trace: ['2450', '-2', '5', 'zero small small big '],
  },
  {
    name: 'functions-5', level: 5,
    script: `trace(fact(10));
function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
trace(fib(15));
var plus = function (a, b) { return a + b; };
trace(plus(2, 3));
function counter() { var c = 0; return function () { c++; return c; }; }
var next = counter();
next(); next();
trace(next());
function noValue() { }
trace(typeof noValue());
function firstKey(o) { for (var k in o) { return k; } return "none"; }
trace(firstKey({}) + " " + firstKey({z: 1}));
function pick(x) { switch (x) { case 1: return "one"; default: return "other"; } }
trace(pick(1) + " " + pick(2));
function within(o) { for (var k in o) { with (o) { if (k == "b") return k + b; } } return "none"; }
trace(within({a: 1, b: 2}));`,
    trace: ['3628800', '610', '5', '3', 'undefined', 'none z', 'one other', 'b2'],
  },
  {
    name: 'objects-5', level: 5,
    script: `var o = {a: 1, b: "two", c: [1, 2, 3]};
trace(o.a + o.c[2]);
o.a += 10;
o["b"] = o.b + "!";
trace(o.a + " " + o.b);
var arr = [5, 6];
arr.push(7);
trace(arr.length + " " + arr.join("-"));
arr[0]++;
trace(arr[0]);
var sum = 0;
for (var key in o) { sum++; }
trace(sum);
trace(delete o.a);
trace(typeof o.a);
function Point(x, y) { this.x = x; this.y = y; }
Point.prototype.len2 = function () { return this.x * this.x + this.y * this.y; };
var p = new Point(3, 4);
trace(p.len2());
var d = new Array(3);
trace(d.length);
with (p) { trace(x + y); }
var m = {f: function (v) { return v * 2; }};
trace(m.f(21));
var i = 0;
var q = [10, 20];
q[i++] += 5;
trace(q[0] + " " + i);`,
    trace: ['4', '11 two!', '3 5-6-7', '6', '3', 'true', 'undefined', '25', '3', '7', '42', '15 1'],
  },
  {
    // Bare property names are the current target's properties; inside
    // tellTarget of something that is no clip there is none.
    name: 'properties-5', level: 5,
    script: `_alpha = 50;
trace(_alpha);
_x += 7;
_x++;
trace(_X);
trace(_currentframe);
var o = {};
tellTarget(o) { trace(_name); }
trace(1 + 2 + 3 + 4 - 1 - 2);`,
    trace: ['50', '8', '1', 'undefined', '7'],
  },
  {
    name: 'strict-6', level: 6,
    script: `trace(1 === 1);
trace(1 === "1");
trace(1 == "1");
trace(null !== undefined);
var a = [1];
trace(a instanceof Array);
trace({} instanceof Array);
var s = "";
for (var k in {p: 1}) s += k;
trace(s);`,
    trace: ['true', 'false', 'true', 'true', 'true', 'false', 'p'],
  },
  {
    name: 'movie-5', level: 5,
    script: `trace(_currentframe);
function go(f) { gotoAndStop(f); }
var frames = [2, 3];
trace(this._totalframes);
go(frames[1]);`,
    trace: ['1', '3'],
    frames: ['frame 1', 'frame 3'],
  },
  {
    name: 'exceptions-7', level: 7,
    script: `function inner() { try { throw "boom"; } finally { trace("inner finally"); } }
try { inner(); } catch (e) { trace("caught " + e); }
function early() { try { return "returned"; } finally { trace("finally after return"); } }
trace(early());
try { try { throw 1; } catch (e) { trace("first " + e); throw e + 1; } } catch (e2) { trace("rethrown " + e2); }
var n = 0;
try { n = 1; } catch (e) { n = 2; } finally { n += 10; }
trace(n);
function thrower(x) { if (x > 2) throw {msg: "big"}; return x; }
try { thrower(1); thrower(5); trace("not here"); } catch (o) { trace(o.msg); }`,
    trace: ['inner finally', 'caught boom', 'finally after return', 'returned', 'first 1', 'rethrown 2', '11', 'big'],
  },
  {
    // Typed catches try their types in order; a value no clause takes goes
    // on to the enclosing try, after the finally of its own.
    name: 'typed-catch-7', level: 7,
    files: {
      'errors/Oops.as': `class errors.Oops extends Error {
  var why:String;
  function Oops(w:String) { why = w; }
}`,
    },
    script: `import errors.Oops;
function f(v) {
  try {
    if (v == 1) throw new Oops("one");
    if (v == 2) throw new Error("two");
    if (v == 3) throw "three";
    return "none";
  } catch (o:Oops) {
    return "Oops " + o.why;
  } catch (e:Error) {
    return "Error " + e.message;
  } catch (x) {
    return "other " + x;
  }
}
trace(f(0)); trace(f(1)); trace(f(2)); trace(f(3));
function g(v) {
  try {
    try { throw v; }
    catch (e:Oops) { trace("inner " + e.why); }
    finally { trace("inner finally"); }
  } catch (outer) { trace("outer " + outer); }
}
g(new Oops("a"));
g("plain");`,
    trace: ['none', 'Oops one', 'Error two', 'other three', 'inner a', 'inner finally', 'inner finally', 'outer plain'],
  },
  {
    // Classes found through import shapes.*: inheritance and super calls, a
    // static counted by both constructors, a getter and setter pair, an
    // interface, prototype members hidden from for ... in.
    name: 'classes-7', level: 7,
    files: {
      'shapes/Shape.as': `class shapes.Shape {
  var name:String;
  static var count:Number = 0;
  function Shape(n:String) { name = n; count++; }
  function area():Number { return 0; }
  function describe():String { return name + " of area " + area(); }
  static function total():Number { return count; }
}`,
      'shapes/HasSide.as': `interface shapes.HasSide { function get side():Number; }`,
      'shapes/Square.as': `import shapes.Shape;
class shapes.Square extends Shape implements shapes.HasSide {
  private var _side:Number;
  function Square(s:Number) { super("square"); _side = s; }
  function area():Number { return _side * _side; }
  function get side():Number { return _side; }
  function set side(v:Number):Void { _side = v; }
  function describe():String { return "[" + super.describe() + "]"; }
}`,
    },
    script: `import shapes.*;
var s = new Square(3);
trace(s.area());
trace(s.describe());
s.side = 4;
trace(s.side);
trace(s.area());
trace(s instanceof Shape);
trace(s instanceof HasSide);
var p = new shapes.Shape("dot");
trace(p.describe());
trace(Shape.total());
var keys = 0;
for (var k in s) keys++;
trace(keys);`,
    trace: ['9', '[square of area 9]', '4', '16', 'true', 'true', 'dot of area 0', '2', '2'],
  },
];
// The level-5 scripts again at level 7, with their functions' locals in
// registers and their texts in a constant pool: they trace the same.
for (const c of CASES.filter((k) => k.level === 5)) CASES.push({ ...c, name: c.name.replace(/-5$/, '-7'), level: 7 });

let work;
let outDir;
let server;
let browser;
let page;
let show;
let consoleLines = [];

async function waitFor(what, fn, arg) {
  try {
    return await page.waitForFunction(fn, arg, { polling: 50, timeout: WAIT_MS });
  } catch {
    throw new Error(`${what}: not within ${WAIT_MS / 1000} s (page console:\n${consoleLines.slice(-20).join('\n')})`);
  }
}

const traced = () => consoleLines.map((l) => TRACE.exec(l)).filter(Boolean).map((m) => m[1]);

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-script-'));
  outDir = opt.out || work;
  fs.mkdirSync(outDir, { recursive: true });
  const files = ['red', 'green', 'blue'].map((colour) => {
    const file = path.join(work, `${colour}.png`);
    run('convert', ['-size', '40x30', `xc:${colour}`, `PNG24:${file}`]);
    return file;
  });
  show = path.join(outDir, 'show.swf');
  run(opt.pixelreel, ['-r', '10', ...files, '-o', show]);
  server = await serve({
    routes: new Map([['/index.html', fs.readFileSync(path.join(__dirname, 'harness.html'))]]),
    dirs: { '/ruffle/': ruffleDir() },
  });
  browser = await launch({ width: 400, height: 300 });
  page = browser.context.pages()[0] || (await browser.context.newPage());
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => consoleLines.push(`page error: ${e.message}`));
  await page.goto(server.url, { timeout: WAIT_MS });
  await waitFor('the Ruffle script', () => !!(window.RufflePlayer && window.RufflePlayer.newest));
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

for (const c of CASES) {
  const wantTrace = c.trace || [];
  const wantFrames = c.frames || ['frame 1'];
  test(`level ${c.level} script ${c.name}: traces ${JSON.stringify(wantTrace)}, ` +
    `arrives on ${wantFrames.join(', ')}`, { timeout: 5 * 60000 }, async () => {
    // A case's class files stand in a folder of its own with its script.
    const dir = c.files ? path.join(outDir, c.name) : outDir;
    for (const [name, text] of Object.entries(c.files || {})) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), text);
    }
    const script = path.join(dir, `${c.name}.as`);
    const movie = path.join(outDir, `${c.name}.swf`);
    fs.writeFileSync(script, c.script);
    run(opt.clickreel, ['--script-level', String(c.level), '--script', `1:${script}`, show, '-o', movie]);
    const data = swf.announcingFrames(fs.readFileSync(movie));
    const h = swf.header(data);
    assert.equal(h.version, c.level, 'the movie version is the script level');
    const url = `/movies/${c.name}.swf`;
    server.routes.set(url, data);
    consoleLines = [];
    await page.evaluate(([u, w, hh, config]) => window.harness.play(u, w, hh, config), [url, h.width, h.height, CONFIG]);
    await waitFor(`${c.name} arriving on ${wantFrames.at(-1)}`,
      (w) => { const s = window.harness.state(); return s && s.commands.length >= w.length; }, wantFrames);
    // Three more frame times: nothing else arrives, every trace is in.
    await page.waitForTimeout(3 * 1000 / h.frameRate);
    assert.deepEqual(traced(), wantTrace, `what ${c.name} traced`);
    assert.deepEqual(await page.evaluate(() => window.harness.state().commands.slice()), wantFrames,
      `the frames ${c.name} arrived on`);
    server.routes.delete(url);
  });
}

// A tag with its short header.
function shortTag(code, body) {
  const h = Buffer.alloc(2);
  h.writeUInt16LE((code << 6) | body.length);
  return Buffer.concat([h, body]);
}

// Sprites as other tools write them, one without its END and one with bytes
// after it, put before a scripted movie's tags: written back by scanreel the
// movie keeps its bytes and still runs its script.
test('sprites without END or with bytes after it: written back, the movie still traces', { timeout: 5 * 60000 },
  async () => {
    const script = path.join(outDir, 'sprites.as');
    const scripted = path.join(outDir, 'sprites-scripted.swf');
    fs.writeFileSync(script, 'trace("first");\ntrace("second");\n');
    run(opt.clickreel, ['--script-level', '5', '--script', `1:${script}`, show, '-o', scripted]);
    const b = swf.plain(fs.readFileSync(scripted));
    const at = swf.header(b).firstTag;
    const showFrame = shortTag(swf.TAG_SHOWFRAME, Buffer.alloc(0));
    const noEnd = shortTag(39, Buffer.concat([Buffer.from([0x84, 0x03, 1, 0]), showFrame]));
    const after = shortTag(39, Buffer.concat([Buffer.from([0x85, 0x03, 1, 0]), showFrame, Buffer.from([0, 0, 0xAA, 0xBB])]));
    const odd = Buffer.concat([b.subarray(0, at), noEnd, after, b.subarray(at)]);
    odd.writeUInt32LE(odd.length, 4);
    const oddFile = path.join(outDir, 'sprites-odd.swf');
    const back = path.join(outDir, 'sprites-back.swf');
    fs.writeFileSync(oddFile, odd);
    run(opt.scanreel, [oddFile, '-o', back]);
    assert.deepEqual(fs.readFileSync(back), odd, 'the movie written back keeps its bytes');
    const data = swf.announcingFrames(fs.readFileSync(back));
    const h = swf.header(data);
    const url = '/movies/sprites.swf';
    server.routes.set(url, data);
    consoleLines = [];
    await page.evaluate(([u, w, hh, config]) => window.harness.play(u, w, hh, config), [url, h.width, h.height, CONFIG]);
    await waitFor('the sprites movie arriving on frame 1', () => { const st = window.harness.state(); return st && st.commands.length >= 1; });
    await page.waitForTimeout(3 * 1000 / h.frameRate);
    assert.deepEqual(traced(), ['first', 'second'], 'what the written-back movie traced');
    server.routes.delete(url);
  });
