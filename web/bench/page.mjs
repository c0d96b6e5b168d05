// The page's benchmark figures, as JSON on standard output: the file's size, the time from
// navigation to ready beside an empty page in the same browser, the write timeline as the
// simulated board hears it through the test bridge, and the monitor's cost with 2 MB in view
// while the board streams at its full rate, beside the same stream into an empty view.
//
//     node web/bench/page.mjs [WRITES] [MONITOR_SECONDS]
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { Bridge, arrivalOf, launch, openPage, paths } from '../test/support/harness.mjs';

const kLoads = 15;
const writes = Number(process.argv[2] ?? 5);
const monitorSeconds = Number(process.argv[3] ?? 15);
const kFullView = 2 * 1000 * 1000; // what the monitor keeps
const kLineRate = 960; // bytes per second: 9600 baud, 8N1
// What a board sends in debug mode, and one that never sends a line break.
const kStreams = { lines: 'VOX nivel=0427 ptt=1 sq=0\r\n', no_breaks: 'vox=1 nivel=0427 sq=0 ' };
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
    const monitor = {};
    for (const [kind, unit] of Object.entries(kStreams))
        monitor[kind] = { full: await monitorCost(browser, unit, kFullView), empty: await monitorCost(browser, unit, 0) };

    console.log(JSON.stringify({
        size_bytes: statSync(paths.page).size,
        ready_ms: median(pageTimes),
        empty_ms: median(emptyTimes),
        timeline: { pieces: deviations.length, expected: writes * 3, median_ms: median(deviations), worst_ms: Math.max(...deviations) },
        in_page: { median_ms: median(inPage), worst_ms: Math.max(...inPage) },
        monitor,
    }));
} finally {
    await browser.close();
}

// The renderer's main thread while the monitor shows the board streaming at its full rate for
// monitorSeconds, after `before` characters were put in its view: the share of the time it was
// busy and its longest task. Both from a trace of its tasks, in CPU time (the trace's thread
// clock): on a machine shared with other work, a task's wall time also counts the time the
// thread waited for a core. The bytes come in through the stand-in serial port, so they take
// the page's own path from the port to the view, in the pieces a USB adapter delivers.
async function monitorCost(browser, unit, before) {
    const bridge = new Bridge();
    await bridge.ready;
    bridge.board({ silent: true });
    const { page, context, errors } = await openPage(browser, bridge);
    try {
        await page.getByRole('button', { name: 'Monitor', exact: true }).click();
        await page.waitForFunction(() => window.__serialFake.port.readable?.locked === true);
        // A tenth more than it keeps: line ends come in as CR LF and are kept as one character.
        await page.evaluate(({ unit, size }) => {
            const bytes = new TextEncoder().encode(unit.repeat(Math.ceil(size / unit.length)).slice(0, size));
            for (let at = 0; at < bytes.length; at += 65536)
                setTimeout(() => window.__serialFake.push(bytes.slice(at, at + 65536)), 0);
        }, { unit, size: Math.ceil(before * 1.1) });
        // Filled once the view holds all it keeps, give or take the end of a line.
        await page.waitForFunction((size) => document.getElementById('monitor-view').textContent.length >= size,
            before - 4096, { polling: 200, timeout: 120000 });
        await page.evaluate(() => document.getElementById('monitor-view').scrollIntoView());
        // The board's line: whatever is due every 16 ms, as a USB adapter's latency timer hands it on.
        await page.evaluate(({ unit, rate }) => {
            const bytes = new TextEncoder().encode(unit);
            const start = performance.now();
            let sent = 0;
            setInterval(() => {
                const due = Math.floor((performance.now() - start) * rate / 1000);
                const piece = new Uint8Array(due - sent);
                for (let i = 0; i < piece.length; ++i)
                    piece[i] = bytes[(sent + i) % bytes.length];
                sent = due;
                if (piece.length)
                    window.__serialFake.push(piece);
            }, 16);
        }, { unit, rate: kLineRate });
        await page.waitForTimeout(1000);

        const cdp = await context.newCDPSession(page);
        const events = [];
        cdp.on('Tracing.dataCollected', (data) => events.push(...data.value));
        const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
        await cdp.send('Tracing.start', {
            traceConfig: { includedCategories: ['toplevel', 'blink.user_timing'] }, transferMode: 'ReportEvents',
        });
        // The marks name the page's main thread in the trace and bound the time measured.
        await page.evaluate(() => performance.mark('roipvox-bench-start'));
        await page.waitForTimeout(monitorSeconds * 1000);
        await page.evaluate(() => performance.mark('roipvox-bench-end'));
        await cdp.send('Tracing.end');
        await complete;
        const [start, end] = ['roipvox-bench-start', 'roipvox-bench-end'].map((name) => events.find((e) => e.name === name));
        const tasks = events.filter((e) => e.pid === start.pid && e.tid === start.tid && e.ph === 'X'
            && e.name === 'ThreadControllerImpl::RunTask' && e.ts >= start.ts && e.ts + e.dur <= end.ts);
        // A task run inside another (a nested loop) is counted in the outer one.
        tasks.sort((a, b) => a.ts - b.ts);
        let cpu = 0, longest = 0, until = 0;
        for (const task of tasks) {
            if (task.ts >= until) {
                cpu += task.tdur;
                longest = Math.max(longest, task.tdur);
            }
            until = Math.max(until, task.ts + task.dur);
        }
        const view = await page.evaluate(() => {
            const element = document.getElementById('monitor-view');
            return { chars: element.textContent.length, atEnd: element.scrollTop + element.clientHeight >= element.scrollHeight - 4 };
        });
        if (errors.length)
            throw errors[0];
        return { busy: cpu / (end.ts - start.ts), longest_ms: longest / 1000, chars: view.chars, at_end: view.atEnd };
    } finally {
        await context.close();
        await bridge.stop();
    }
}
