'use strict';
// Starts the Chromium found on PATH (Debian's package chromium puts it at
// /usr/bin/chromium; CHROMIUM names another) headless through playwright-core,
// which never downloads a browser of its own here.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const here = __dirname;

// The npm packages of every player test come from package-lock.json; they
// are installed here when missing, before anything needs them.
try {
  require.resolve('playwright-core');
  require.resolve('@ruffle-rs/ruffle/package.json');
} catch {
  execFileSync('bash', [path.join(here, 'install.sh')], { stdio: 'inherit' });
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir || '.', name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH: install Debian\'s package chromium (bash tools/setup.sh) or set CHROMIUM');
}

const isRoot = process.getuid?.() === 0;

// A fresh profile in a new folder; without the background-networking flags
// Chromium keeps trying hosts a closed network refuses. Chromium will not run
// as root with its sandbox, so --no-sandbox is passed then only.
async function launch({ width = 800, height = 600 } = {}) {
  const { chromium } = require('playwright-core');
  const executablePath = findChromium();
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'mottlekit-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    ...(isRoot ? ['--no-sandbox'] : []),
  ];
  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath,
      headless: true,
      args,
      chromiumSandbox: !isRoot,
      viewport: { width, height },
      deviceScaleFactor: 1,
      timeout: 120000,
    });
  } catch (err) {
    fs.rmSync(userDataDir, { recursive: true, force: true });
    throw err;
  }
  return {
    context,
    executablePath,
    async close() {
      await context.close().catch(() => {});
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

module.exports = { findChromium, launch };
