// The page's benchmark figures, as JSON on standard output: the file's size, the time from
// navigation to ready beside an empty page in the same browser, and the write timeline as the
// simulated board hears it through the test bridge.
//
//     node web/bench/page.mjs [WRITES]
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Bridge, arrivalOf, launch, openPage, paths } from '../test/support/harness.mjs';

const kLoads = 15;
const writes = Number(process.argv[2] ?? 5);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const browser = await launch();
try {
    // An empty page, ready on the same terms: its first frame after the load.
    const folder = mkdtempSync(join(tmpdir(), 'roipvox-bench-'));
    const empty = join(folder, 'empty.html');
    writeFileSync(empty, '<!doctype html><html><body><script>addEventListener("load", () => '
        + 'requestAnimationFrame(() => performance.mark("roipvox-ready")));</script></body></html>');
    const readyTime = async (url) => {
        const context = await browser.newContext();
        const page = await context.newPage();
        await page.goto(url);
        await page.waitForFunction(() => performance.getEntriesByName('roipvox-ready').length > 0);
        const ms = await page.evaluate(() => performance.getEntriesByName('roipvox-ready')[0].startTime);
        await context.close();
        return ms;
    };
    const pageTimes = [], emptyTimes = [];
    for (let i = 0; i < kLoads; ++i) {
        pageTimes.push(await readyTime(pathToFileURL(paths.page).href));
        emptyTimes.push(await readyTime(pathToFileURL(empty).href));
    }
    rmSync(folder, { recursive: true, force: true });

    // Each piece's arrival on the board against 2.0, 3.0 and 5.0 s after the open; and, by the
    // page's own clock, when it wrote each piece, which leaves the test bridge's latency out.
    const deviations = [];
    const inPage = [];
    for (let i = 0; i < writes; ++i) {
        const bridge = new Bridge();
        await bridge.ready;
        const { page, context } = await openPage(browser, bridge);
        await page.getByRole('button', { name: 'Read', exact: true }).click();
        await page.waitForFunction(() => document.getElementById('status').textContent === 'Settings read.');
        await page.getByLabel('Sensitivity', { exact: true }).fill(String(6 + i));
        // Pressed from inside the page a moment later, when the test driver has nothing to do: its
        // own work right after a click would otherwise hold up the bridge just as the line opens.
        await page.evaluate(() => setTimeout(() => document.getElementById('write').click(), 200));
        // Asked once the beacon is stored, before the read-back opens the line again: polling the
        // board's log during the write would load the machine the timeline is measured on.
        await page.waitForFunction(() => document.getElementById('step').textContent === 'Checking what the board kept',
            null, { timeout: 15000 });
        const arrivals = await bridge.arrivals();
        const own = await page.evaluate(() => window.__serialFake.writes.map((w) => w.at - window.__serialFake.openedAt));
        [2000, 3000, 5000].forEach((due, i) => own[i] !== undefined && inPage.push(Math.abs(own[i] - due)));
        const text = arrivals.map((a) => a.text).join('');
        if (text.length === 22)
            [[0, 2000], [1, 3000], [14, 5000]].forEach(([offset, due]) =>
                deviations.push(Math.abs(arrivalOf(arrivals, offset) - due)));
        await context.close();
        await bridge.stop();
    }
    console.log(JSON.stringify({
        size_bytes: statSync(paths.page).size,
        ready_ms: median(pageTimes),
        empty_ms: median(emptyTimes),
        timeline: { pieces: deviations.length, expected: writes * 3, median_ms: median(deviations), worst_ms: Math.max(...deviations) },
        in_page: { median_ms: median(inPage), worst_ms: Math.max(...inPage) },
    }));
} finally {
    await browser.close();
}
