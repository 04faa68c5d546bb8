// The built-in start page against a routed network and a stopped clock: it
// waits for the web application, replaces itself on any answer, and while the
// application cannot be reached shows the notice and retries on its own.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FETCH_SPY, readSource, settle, until, withBrowser } from './browser.mjs';

const START = 'https://app.test/index.html';
const URL_APP = 'https://www.plenavo.io/';
const [HTML, LOGO] = await Promise.all([readSource('dist/index.html'), readSource('dist/logo.png')]);

// Opens the start page with the web application behind a switchable network:
// net.mode is 'down' (requests fail at once), 'hang' (never answered), 'hold'
// (kept in net.held for the test to answer) or a status number (answered).
// `appStatus` is the status that the navigation to the application gets.
async function openStartPage(page, initialMode, appStatus = 200) {
  const net = { mode: initialMode, probes: 0, failed: 0, held: [], navigations: 0 };
  await page.addInitScript(FETCH_SPY);
  await page.route(START, (r) => r.fulfill({ body: HTML, contentType: 'text/html; charset=utf-8' }));
  await page.route('https://app.test/logo.png', (r) => r.fulfill({ body: LOGO, contentType: 'image/png' }));
  await page.route(URL_APP, (r) => {
    if (r.request().isNavigationRequest()) {
      net.navigations += 1;
      return appStatus === 204
        ? r.fulfill({ status: 204 })
        : r.fulfill({ body: '<!doctype html><title>app</title>', contentType: 'text/html' });
    }
    net.probes += 1;
    if (net.mode === 'down') return r.abort('internetdisconnected');
    if (net.mode === 'hang') return undefined;
    if (net.mode === 'hold') return void net.held.push(r);
    return r.fulfill({ status: net.mode, body: 'respuesta', contentType: 'text/html' });
  });
  page.on('requestfailed', (q) => {
    if (q.url() === URL_APP) net.failed += 1;
  });
  // Only up to the commit: an early answer may start the next navigation
  // before this document has finished loading.
  await page.goto(START, { waitUntil: 'commit' });
  return net;
}

async function shown(page) {
  return {
    puntos: await page.locator('#cargando').isVisible(),
    aviso: await page.locator('#fuera').isVisible(),
  };
}

const PROBING = { puntos: true, aviso: false };
const OFFLINE = { puntos: false, aviso: true };

// Waits for `n` probes in total and for the page to have handled the outcome
// of all but `inFlight` of them (so a retry timer is armed at the current
// clock reading), then checks that no further probe follows.
async function probesReach(page, net, n, inFlight = 0) {
  await until(() => net.probes >= n, `${n} probes`);
  await until(
    () => page.evaluate((k) => window.__peticiones.length - window.__terminadas === k, inFlight),
    `${inFlight} attempts in flight`,
  );
  await settle();
  assert.equal(net.probes, n, 'probe count');
}

for (const status of [200, 500, 503]) {
  test(`an answer with status ${status} replaces the start page`, () =>
    withBrowser(async ({ page, errors }) => {
      const net = await openStartPage(page, 'hold');
      await until(() => net.held.length === 1, 'the first probe');
      assert.deepEqual(await shown(page), PROBING);
      await page.clock.runFor(7999);
      assert.deepEqual(await shown(page), PROBING, 'still waiting before the time limit');
      assert.deepEqual(await page.evaluate(() => window.__peticiones), [
        { url: URL_APP, mode: 'no-cors', cache: 'no-store' },
      ]);

      const entries = await page.evaluate(() => history.length);
      await net.held[0].fulfill({ status, body: 'x', contentType: 'text/html' });
      await page.waitForURL(URL_APP);
      assert.equal(await page.evaluate(() => history.length), entries, 'replaced, not pushed');
      await page.goBack();
      assert.notEqual(page.url(), START, 'going back must not reach the start page');
      assert.deepEqual(errors, []);
    }));
}

test('a failure shows the notice and retries 5000 ms after each failure until the application answers', () =>
  withBrowser(async ({ page }) => {
    const net = await openStartPage(page, 'down');
    await until(async () => (await shown(page)).aviso, 'the offline notice');
    assert.deepEqual(await shown(page), OFFLINE);
    assert.equal(await page.locator('#fuera b').innerText(), 'Sin conexión');
    await probesReach(page, net, 1);

    for (const n of [2, 3]) {
      await page.clock.runFor(4999);
      await probesReach(page, net, n - 1);
      await page.clock.runFor(1);
      await probesReach(page, net, n);
      assert.deepEqual(await shown(page), OFFLINE);
    }

    // The network comes back: the next automatic attempt moves on.
    net.mode = 200;
    await page.clock.runFor(5000);
    await page.waitForURL(URL_APP);
    assert.equal(net.probes, 4);
  }));

test('a request that never answers is aborted at 8000 ms and counts as a failure', () =>
  withBrowser(async ({ page }) => {
    const net = await openStartPage(page, 'hang');
    await probesReach(page, net, 1, 1);
    await page.clock.runFor(7999);
    await probesReach(page, net, 1, 1);
    assert.deepEqual(await shown(page), PROBING);

    await page.clock.runFor(1);
    await probesReach(page, net, 1, 0);
    await until(() => net.failed === 1, 'the request to be cancelled');
    assert.deepEqual(await shown(page), OFFLINE);

    // The next attempt also hangs: the dots stay hidden while it runs.
    await page.clock.runFor(4999);
    await probesReach(page, net, 1, 0);
    await page.clock.runFor(1);
    await probesReach(page, net, 2, 1);
    assert.deepEqual(await shown(page), OFFLINE);
    await page.clock.runFor(7999);
    await probesReach(page, net, 2, 1);
    await page.clock.runFor(1);
    await probesReach(page, net, 2, 0);
    await page.clock.runFor(4999);
    await probesReach(page, net, 2, 0);
    await page.clock.runFor(1);
    await probesReach(page, net, 3, 1);
  }));

test('"Reintentar ahora" tries at once and cancels the pending automatic retry', () =>
  withBrowser(async ({ page }) => {
    const net = await openStartPage(page, 'down');
    await probesReach(page, net, 1);
    assert.equal(await page.locator('#re').innerText(), 'Reintentar ahora');

    await page.clock.runFor(2000);
    await page.click('#re');
    await probesReach(page, net, 2);

    // The retry armed by the first failure (due at 5000 ms) must be gone;
    // the one armed by the press is due 5000 ms after it, at 7000 ms.
    await page.clock.runFor(3000);
    await probesReach(page, net, 2);
    await page.clock.runFor(1999);
    await probesReach(page, net, 2);
    await page.clock.runFor(1);
    await probesReach(page, net, 3);
    assert.deepEqual(await shown(page), OFFLINE);
  }));

test('two quick presses while offline leave one automatic retry at the usual interval', () =>
  withBrowser(async ({ page }) => {
    const net = await openStartPage(page, 'down');
    await probesReach(page, net, 1);
    await page.clock.runFor(1000);

    // Both presses start their attempt before either ends.
    net.mode = 'hold';
    await page.evaluate(() => {
      document.getElementById('re').click();
      document.getElementById('re').click();
    });
    await until(() => net.held.length === 2, 'two overlapping attempts');
    for (const r of net.held.splice(0)) await r.abort('internetdisconnected');
    await probesReach(page, net, 3);
    assert.deepEqual(await shown(page), OFFLINE);
    net.mode = 'down';

    // Each failed attempt armed a retry for 6000 ms; the one armed by the
    // first failure (5000 ms) was cancelled by the first press. The first of
    // the two to fire cancels the other, so exactly one attempt follows.
    await page.clock.runFor(4999);
    await probesReach(page, net, 3);
    await page.clock.runFor(1);
    await probesReach(page, net, 4);
    await page.clock.runFor(4999);
    await probesReach(page, net, 4);
    await page.clock.runFor(1);
    await probesReach(page, net, 5);
    await page.clock.runFor(5000);
    await probesReach(page, net, 6);
    assert.deepEqual(await shown(page), OFFLINE);
  }));

test('an answer whose navigation does not happen leaves the page as it was, with no retry', () =>
  withBrowser(async ({ page }) => {
    // A 204 answer to the navigation keeps the current document, which is
    // what the window sees when its navigation policy refuses the address.
    const net = await openStartPage(page, 200, 204);
    await probesReach(page, net, 1);
    await until(() => net.navigations === 1, 'the attempted navigation');
    await page.clock.runFor(60000);
    await probesReach(page, net, 1);
    assert.equal(page.url(), START);
    assert.deepEqual(await shown(page), PROBING);
  }));

// What assistive technology gets, read from chromium's own accessibility tree.
async function axSession(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Accessibility.enable');
  const prop = (n, name) => n.properties?.find((p) => p.name === name)?.value?.value;
  return {
    prop,
    async liveRegions() {
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      return nodes.filter((n) => !n.ignored && prop(n, 'live') && prop(n, 'live') !== 'off');
    },
    // The node of the first element matching `selector`, with its ancestors.
    async of(selector) {
      const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: true });
      return nodes;
    },
  };
}

const runningPulses = (page) =>
  page.evaluate(() => document.getAnimations().filter((a) => a.animationName === 'pulso' && a.playState === 'running').length);
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

// Accessibility rules of the start page; its texts, colours and timing are
// the ones the tests above hold.
const A11Y = [
  {
    rule: 'the offline notice appears inside a polite status region that was exposed before it',
    network: 'hold',
    async check(page, net) {
      const ax = await axSession(page);
      await until(() => net.held.length === 1, 'the first probe');
      const before = (await ax.liveRegions()).filter(
        (n) => n.role?.value === 'status' && ax.prop(n, 'live') === 'polite',
      );
      assert.ok(before.length > 0, 'a polite status region while probing');
      await net.held[0].abort('internetdisconnected');
      await until(async () => (await shown(page)).aviso, 'the offline notice');
      const around = await ax.of('#fuera b');
      const region = around.find((n) => before.some((b) => b.backendDOMNodeId === n.backendDOMNodeId));
      assert.ok(region, 'the notice is announced from a region that was already there');
      assert.ok(!around.find((n) => n.backendDOMNodeId === region.backendDOMNodeId).ignored);
    },
  },
  {
    rule: 'the loading dots carry a text alternative',
    network: 'hold',
    async check(page, net) {
      await until(() => net.held.length === 1, 'the first probe');
      const [dots] = await (await axSession(page)).of('#cargando');
      assert.equal(dots.ignored, false, 'exposed to assistive technology');
      assert.match(dots.name?.value ?? '', /\S/, 'a name to read out');
    },
  },
  {
    rule: 'the dots pulse when motion is welcome',
    motion: 'no-preference',
    network: 'hold',
    async check(page) {
      await until(async () => (await runningPulses(page)) === 3, 'three pulsing dots');
    },
  },
  {
    rule: 'the pulse stops under prefers-reduced-motion',
    motion: 'reduce',
    network: 'hold',
    async check(page, net) {
      await until(() => net.held.length === 1, 'the first probe');
      assert.deepEqual(await shown(page), PROBING, 'the dots are still shown');
      assert.equal(await runningPulses(page), 0);
    },
  },
  {
    rule: 'keyboard focus moves to "Reintentar ahora" when the notice appears',
    network: 'down',
    async check(page) {
      await until(async () => (await shown(page)).aviso, 'the offline notice');
      assert.equal(await focused(page), 're');
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Reintentar ahora');
    },
  },
  {
    rule: 'a later automatic retry leaves focus where the user moved it',
    network: 'down',
    async check(page, net) {
      await probesReach(page, net, 1);
      await page.evaluate(() => document.activeElement.blur());
      await page.clock.runFor(5000);
      await probesReach(page, net, 2);
      assert.equal(await focused(page), 'BODY');
    },
  },
];

for (const { rule, motion, network, check } of A11Y) {
  test(`accessibility: ${rule}`, () =>
    withBrowser(async ({ page, errors }) => {
      if (motion) await page.emulateMedia({ reducedMotion: motion });
      const net = await openStartPage(page, network);
      await check(page, net);
      assert.deepEqual(errors, []);
    }));
}
