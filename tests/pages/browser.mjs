// Shared set-up for the page tests: the system's chromium with a fresh
// profile per session, every request answered by routes (nothing reaches the
// network), and the page clock stopped so timers fire only when a test
// advances it.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';

export const SOURCE_DIR = new URL('../../', import.meta.url).pathname;

const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export function readSource(relative) {
  return readFile(join(SOURCE_DIR, relative));
}

// Runs `body` with a fresh browser and its one page, then closes both and
// removes the profile, whatever the outcome. Requests that no test route
// answers are refused, so a stray address shows up as a failure at once.
export async function withBrowser(body) {
  const profile = await mkdtemp(join(tmpdir(), 'plenavo-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    // Playwright hands the fresh profile to chromium as --user-data-dir.
    args: ARGS,
  });
  try {
    await context.route('**/*', (route) => route.abort('addressunreachable'));
    const page = context.pages()[0] ?? (await context.newPage());
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    // Stopped clock: the page's timers wait for clock.runFor.
    await page.clock.install({ time: 1_000_000 });
    await page.clock.pauseAt(1_000_000 + 1000);
    return await body({ context, page, errors });
  } finally {
    await context.close();
    await rm(profile, { recursive: true, force: true });
  }
}

// Polls `probe` in real time until it returns something truthy.
export async function until(probe, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// A short real-time pause for asserting that something does NOT happen: long
// enough for a request or a promise chain to come through if it were coming.
export function settle() {
  return sleep(300);
}

// Records what the page asked fetch for, as the browser's own Request sees
// it, and counts the fetches that have ended, so a test can wait until the
// page has handled an outcome before it moves the clock.
export const FETCH_SPY = `(() => {
  const real = window.fetch;
  window.__peticiones = [];
  window.__terminadas = 0;
  const fin = () => { window.__terminadas += 1; };
  window.fetch = function (input, init) {
    const q = new Request(input, init);
    window.__peticiones.push({ url: q.url, mode: q.mode, cache: q.cache });
    const p = real.apply(this, arguments);
    p.then(fin, fin);
    return p;
  };
})();`;
