// The counter poll script, as the program builds it, running inside routed
// pages with a stopped clock and a stand-in bridge that records each report.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { test } from 'node:test';

import { settle, until, withBrowser } from './browser.mjs';

const TOOL = process.env.PLENAVO_PRINT_COUNTER_SCRIPT;
if (!TOOL || !existsSync(TOOL)) {
  throw new Error('PLENAVO_PRINT_COUNTER_SCRIPT must name the built print_counter_script tool (ctest sets it)');
}

function counterScript(url, lista) {
  return execFileSync(TOOL, [url, lista], { encoding: 'utf8' });
}

const BRIDGE = `window.puente = {
  invoke(cmd, args) {
    (window.__avisos ||= []).push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    return Promise.resolve(null);
  },
};`;

// Records the options the script handed to fetch, as the browser's Request
// sees them, and counts the fetches and body reads still open, so a test can
// tell when a run has finished, reported or not.
const FETCH_SPY = `(() => {
  const real = window.fetch;
  const json = Response.prototype.json;
  window.__peticiones = [];
  window.__abiertas = 0;
  const seguir = (p) => {
    window.__abiertas += 1;
    const fin = () => { window.__abiertas -= 1; };
    p.then(fin, fin);
    return p;
  };
  window.fetch = function (input, init) {
    const q = new Request(input, init);
    window.__peticiones.push({ url: q.url, credentials: q.credentials, cache: q.cache });
    return seguir(real.apply(this, arguments));
  };
  Response.prototype.json = function () {
    return seguir(json.call(this));
  };
})();`;

const JSON_TYPE = 'application/json';

// Loads `pageUrl` with the counter script for (`endpoint`, `lista`); each
// request to the endpoint gets the next entry of `answers` (the last one
// repeats). Returns the requests seen by the endpoint.
async function openCounterPage(page, { pageUrl, endpoint, lista = 'pendientes', answers, bridge = true, extraHeaders = {} }) {
  const seen = [];
  await page.route(pageUrl, (r) => r.fulfill({ body: '<!doctype html><title>app</title>', contentType: 'text/html' }));
  await page.route(endpoint, async (r) => {
    seen.push({ headers: await r.request().allHeaders() });
    const a = answers[Math.min(seen.length, answers.length) - 1];
    await r.fulfill({ status: a.status ?? 200, body: a.body, contentType: JSON_TYPE, headers: extraHeaders });
  });
  if (bridge) await page.addInitScript(BRIDGE);
  await page.addInitScript(FETCH_SPY);
  await page.addInitScript(counterScript(endpoint, lista));
  await page.goto(pageUrl);
  return seen;
}

const reports = (page) => page.evaluate(() => window.__avisos ?? []);

// Waits until the endpoint has seen `n` requests and every run has ended.
async function runsDone(page, seen, n) {
  await until(() => seen.length >= n, `${n} requests`);
  await until(() => page.evaluate(() => window.__abiertas === 0), 'the runs to end');
  assert.equal(seen.length, n, 'request count');
}
const aviso = (n) => ({ cmd: 'aviso', args: { n } });

// The runs fall at 4000 ms and then every 120000 ms from the same start.
const RUNS = [4000, 120000, 240000, 360000];

test('runs only on https pages: first at 4000 ms, then at 120000 ms steps from the same start', () =>
  withBrowser(async ({ page, errors }) => {
    const seen = await openCounterPage(page, {
      pageUrl: 'https://app.test/pendientes',
      endpoint: 'https://app.test/api/contador',
      answers: [{ body: '{"pendientes":[1,2,3]}' }],
    });
    let now = 0;
    for (const [i, at] of RUNS.slice(0, 3).entries()) {
      await page.clock.runFor(at - 1 - now);
      await settle();
      assert.equal(seen.length, i, `no request before ${at} ms`);
      await page.clock.runFor(1);
      now = at;
      await runsDone(page, seen, i + 1);
    }
    assert.deepEqual(await reports(page), [aviso(3), aviso(3), aviso(3)]);
    assert.deepEqual(
      await page.evaluate(() => [typeof URL_C, typeof LISTA, typeof contar]),
      ['undefined', 'undefined', 'undefined'],
      'the script keeps its names to itself',
    );
    assert.deepEqual(errors, []);
  }));

test('an http page makes no request at all', () =>
  withBrowser(async ({ page, errors }) => {
    const seen = await openCounterPage(page, {
      pageUrl: 'http://app.test/pendientes',
      endpoint: 'https://app.test/api/contador',
      answers: [{ body: '{"pendientes":[1]}' }],
    });
    await page.clock.runFor(RUNS.at(-1));
    await settle();
    assert.equal(seen.length, 0);
    assert.deepEqual(await reports(page), []);
    assert.deepEqual(errors, []);
  }));

test('the endpoint is fetched with the cookies, across origins, bypassing the cache', () =>
  withBrowser(async ({ context, page }) => {
    await context.addCookies([
      { name: 'sesion', value: 'abc123', domain: 'api.test', path: '/', secure: true, sameSite: 'None' },
    ]);
    const seen = await openCounterPage(page, {
      pageUrl: 'https://app.test/pendientes',
      endpoint: 'https://api.test/contador',
      answers: [{ body: '{"pendientes":[1,2]}' }],
      extraHeaders: {
        'access-control-allow-origin': 'https://app.test',
        'access-control-allow-credentials': 'true',
        'cache-control': 'max-age=3600',
      },
    });
    await page.clock.runFor(RUNS[0]);
    await runsDone(page, seen, 1);
    assert.deepEqual(await reports(page), [aviso(2)]);
    assert.equal(seen[0].headers.cookie, 'sesion=abc123');
    assert.equal(seen[0].headers.origin, 'https://app.test');
    assert.deepEqual(await page.evaluate(() => window.__peticiones), [
      { url: 'https://api.test/contador', credentials: 'include', cache: 'no-store' },
    ]);
  }));

// Each entry is one run's answer and what that run reports.
const ANSWERS = [
  { what: 'an array of three', body: '{"pendientes":[{"id":1},{"id":2},{"id":3}]}', reported: [3] },
  { what: 'the number 7', body: '{"pendientes":7}', reported: [7] },
  { what: 'the text "7"', body: '{"pendientes":"7"}', reported: [0] },
  { what: 'no such member', body: '{"otros":[1,2]}', reported: [0] },
  { what: 'a null member', body: '{"pendientes":null}', reported: [0] },
  { what: 'true', body: '{"pendientes":true}', reported: [0] },
  { what: 'an object', body: '{"pendientes":{"a":1}}', reported: [0] },
  { what: 'a fraction', body: '{"pendientes":2.5}', reported: [2.5] },
  { what: 'an empty array', body: '{"pendientes":[]}', reported: [0] },
  { what: 'the JSON null', body: 'null', reported: [] },
  { what: 'a body that is not JSON', body: '<html>', reported: [] },
  { what: 'status 401', status: 401, body: '{"pendientes":7}', reported: [] },
  { what: 'status 500', status: 500, body: '{"pendientes":7}', reported: [] },
];

test('what each answer reports', () =>
  withBrowser(async ({ page, errors }) => {
    const seen = await openCounterPage(page, {
      pageUrl: 'https://app.test/pendientes',
      endpoint: 'https://app.test/api/contador',
      answers: ANSWERS,
    });
    let now = 0;
    let before = [];
    for (const [i, a] of ANSWERS.entries()) {
      const at = i === 0 ? 4000 : 120000 * i;
      await page.clock.runFor(at - now);
      now = at;
      await runsDone(page, seen, i + 1);
      const after = await reports(page);
      assert.deepEqual(after.slice(before.length), a.reported.map(aviso), a.what);
      before = after;
    }
    assert.deepEqual(errors, []);
  }));

test('a member name with a quote and a backslash is looked up by exactly that text', () =>
  withBrowser(async ({ page, errors }) => {
    const lista = 'pen"di\\entes';
    const seen = await openCounterPage(page, {
      pageUrl: 'https://app.test/pendientes',
      endpoint: 'https://app.test/api/contador',
      lista,
      answers: [{ body: JSON.stringify({ [lista]: [1, 2], 'pen"dientes': [1], 'pen\\"di\\\\entes': 9, pendientes: 5 }) }],
    });
    await page.clock.runFor(RUNS[0]);
    await runsDone(page, seen, 1);
    assert.deepEqual(await reports(page), [aviso(2)]);
    assert.deepEqual(errors, []);
  }));

test('without a bridge a run throws nothing into the page', () =>
  withBrowser(async ({ page, errors }) => {
    const seen = await openCounterPage(page, {
      pageUrl: 'https://app.test/pendientes',
      endpoint: 'https://app.test/api/contador',
      answers: [{ body: '{"pendientes":[1]}' }],
      bridge: false,
    });
    await page.clock.runFor(RUNS[1]);
    await runsDone(page, seen, 2);
    assert.equal(await page.evaluate(() => typeof window.puente), 'undefined');
    assert.deepEqual(errors, []);
  }));
