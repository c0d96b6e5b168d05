// The page in real Chromium, opened from disk, its serial port bridged to the simulated board.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { Bridge, arrivalOf, hex, launch, openPage, paths, statusAfter } from './support/harness.mjs';

const run = promisify(execFile);
const kSection = '\xC2\xA7';
const reading = 'Reading the board...';
const ready = 'Choose the board\'s port and press Read.';

let browser;
// Profiles and logs the tests write, removed at the end.
const scratch = mkdtempSync(join(tmpdir(), 'roipvox-page-'));
before(async () => (browser = await launch()));
after(async () => {
    await browser?.close();
    rmSync(scratch, { recursive: true, force: true });
});

// A board and the page on it; each test gets its own and ends both.
async function withBoard(board, body, options = {}) {
    const bridge = new Bridge();
    await bridge.ready;
    if (board)
        bridge.board(board);
    const { page, context, errors } = await openPage(browser, bridge, options);
    try {
        await body({ page, bridge });
        assert.deepEqual(errors, [], 'the page threw');
    } finally {
        await context.close();
        await bridge.stop();
    }
}

async function read(page) {
    await page.getByRole('button', { name: 'Read', exact: true }).click();
    return statusAfter(page, reading, ready);
}

async function value(page, label) {
    const control = page.getByLabel(label, { exact: true });
    const type = await control.getAttribute('type');
    return type === 'checkbox' ? control.isChecked() : control.inputValue();
}

describe('the built file', () => {
    test('is one file under 250 kB, without the test stand-in', () => {
        const html = readFileSync(paths.page, 'utf8');
        assert.ok(statSync(paths.page).size <= 250 * 1000, `${statSync(paths.page).size} bytes`);
        for (const marker of ['__serialFake', 'FakePort', 'WebSocket'])
            assert.ok(!html.includes(marker), `${marker} shipped`);
        // Nothing is loaded from elsewhere: no src or href but data: and the page itself.
        assert.deepEqual(html.match(/(?:src|href)="(?!data:)[^"]*"/g) ?? [], []);
    });
});

describe('read', () => {
    test('a complete announcement fills the controls and ends the read early', async () => {
        await withBoard({ settings: '1208001501301', beacon: '1 PY2AB3', delay: 200 }, async ({ page }) => {
            const started = Date.now();
            assert.equal(await read(page), 'Settings read.');
            // The window waits 2.5 s; the page stops once the beacon piece is in.
            assert.ok(Date.now() - started < 2000, `took ${Date.now() - started} ms`);
            const shown = {};
            for (const label of ['Sensitivity', 'Release (ms)', 'Anti-loop (ms)', 'Roger beep', 'Roger tone', 'Debug',
                'Beacon', 'Callsign', 'Beacon interval (min)'])
                shown[label] = await value(page, label);
            assert.deepEqual(shown, {
                'Sensitivity': '12', 'Release (ms)': '800', 'Anti-loop (ms)': '150', 'Roger beep': true,
                'Roger tone': '4', 'Debug': true, 'Beacon': true, 'Callsign': 'PY2AB', 'Beacon interval (min)': '60',
            });
            assert.ok(await page.getByLabel('Half wave').isChecked());
            assert.ok(await page.getByRole('button', { name: 'Write', exact: true }).isEnabled());
            // 9600 8N1 and the modem lines raised, as the Qt serial layer does.
            const opened = await page.evaluate(() => ({ opens: window.__serialFake.opens, signals: window.__serialFake.port.signals }));
            assert.deepEqual(opened.opens, [{ baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' }]);
            assert.deepEqual(opened.signals, [{ dataTerminalReady: true, requestToSend: true }]);
        });
    });

    const faults = [
        ['silent board', { silent: true }, /^No answer from the board/],
        ['no separator', { announce: hex('ROIP VOX\r\n0512003000010\r\n') }, /^No answer from the board/],
        ['malformed settings', { announce: hex(`${kSection}05A2003000010\r\n`) }, /^The board answered \(17 bytes\), but its settings could not be read/],
    ];
    for (const [name, board, expected] of faults) {
        test(`${name}: says so, and Write stays off`, async () => {
            await withBoard(board, async ({ page }) => {
                assert.match(await read(page), expected);
                assert.ok(await page.getByRole('button', { name: 'Write', exact: true }).isDisabled());
                assert.equal(await value(page, 'Sensitivity'), '5');
            });
        });
    }

    test('values out of range are limited and named; an interval past the list is unknown', async () => {
        await withBoard({ announce: hex(`${kSection}3099990001000\r\nCW=1 AB1CD7\r\n`) }, async ({ page }) => {
            const status = await read(page);
            assert.match(status, /sensitivity: the board announced 30, out of range; shown as 25\./);
            assert.match(status, /release_ms: the board announced 9999, out of range; shown as 2000\./);
            assert.match(status, /beacon_interval_min: the board announced index 7, which is not in the list/);
            assert.equal(await value(page, 'Sensitivity'), '25');
            assert.equal(await value(page, 'Release (ms)'), '2000');
            assert.equal(await value(page, 'Beacon interval (min)'), '10');
        });
    });
});

describe('write', () => {
    // Sent text and the times the board heard each piece, from the open.
    async function expectTimeline(bridge, settingsText, beaconText) {
        const arrivals = await bridge.arrivalsOf(1 + settingsText.length + beaconText.length);
        const all = arrivals.map((a) => a.text).join('');
        assert.equal(all, '*' + settingsText + beaconText);
        const times = [0, 1, 1 + settingsText.length].map((offset) => arrivalOf(arrivals, offset));
        [2000, 3000, 5000].forEach((want, i) =>
            assert.ok(Math.abs(times[i] - want) < 250, `piece ${i} at ${times[i].toFixed(0)} ms, wanted ${want}`));
    }

    const combinations = [
        ['sensitivity and beacon', async (page) => {
            await page.getByLabel('Sensitivity', { exact: true }).fill('17');
            await page.getByLabel('Beacon', { exact: true }).check();
            await page.getByLabel('Callsign').fill('py2abc');
            await page.getByLabel('Beacon interval (min)').selectOption('30');
        }, '1712003000010', '1PY2ABC2'],
        ['every setting at its top', async (page) => {
            await page.getByLabel('Sensitivity', { exact: true }).fill('25');
            await page.getByLabel('Release (ms)').fill('2000');
            await page.getByLabel('Anti-loop (ms)').fill('500');
            await page.getByLabel('Roger beep').check();
            await page.getByLabel('Roger tone').selectOption('10');
            await page.getByLabel('Debug').check();
        }, '2520005001911', '0      0'],
        ['half wave, short callsign', async (page) => {
            await page.getByLabel('Half wave').check();
            await page.getByLabel('Beacon', { exact: true }).check();
            await page.getByLabel('Callsign').fill(' ab1 ');
            await page.getByLabel('Beacon interval (min)').selectOption('80');
        }, '0512003000000', '1   AB14'],
    ];
    for (const [name, change, settingsText, beaconText] of combinations) {
        test(`${name}: the board hears it on the timeline, and keeps it`, async () => {
            await withBoard({ delay: 100 }, async ({ page, bridge }) => {
                await read(page);
                await change(page);
                await page.getByRole('button', { name: 'Write', exact: true }).click();
                await page.getByText('Waking the board').waitFor();
                await expectTimeline(bridge, settingsText, beaconText);
                assert.equal(await statusAfter(page), 'Settings written: the board kept every value.');
                const stored = await bridge.log();
                assert.equal(stored.settings, settingsText);
                assert.equal(stored.beacon, beaconText);
            });
        });
    }

    test('not acknowledged: no beacon, and a message that says what is known', async () => {
        await withBoard({ ack: '' }, async ({ page, bridge }) => {
            await read(page);
            await page.getByLabel('Sensitivity', { exact: true }).fill('9');
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.match(await statusAfter(page), /^The board did not acknowledge the settings, so the beacon was not sent\./);
            assert.equal((await bridge.arrivals()).map((a) => a.text).join(''), '*0912003000010');
        });
    });

    test('read-back names what the board did not keep', async () => {
        // A board that always announces the same values, whatever it was sent.
        await withBoard({ announce: hex(`${kSection}0512003000010\r\nCW=0      0\r\n`) }, async ({ page }) => {
            await read(page);
            await page.getByLabel('Sensitivity', { exact: true }).fill('12');
            await page.getByLabel('Debug').check();
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.equal(await statusAfter(page),
                'The board did not keep: sensitivity (wrote 12, reads 5), debug (wrote on, reads off).');
        });
    });

    test('nothing changed: nothing is sent, unless asked', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await read(page);
            const opens = bridge.count('opened');
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.equal(await page.locator('#status').textContent(), 'No value changes; nothing was written.');
            await page.waitForTimeout(300);
            assert.equal(bridge.count('opened'), opens);
            await page.getByLabel('Write even if nothing changed').check();
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.equal(await statusAfter(page, 'No value changes; nothing was written.'),
                'Settings written: the board kept every value.');
            assert.equal((await bridge.log()).settings, '0512003000010');
        });
    });

    test('the adapter pulled during a write: its own failure, nothing half-applied on screen', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await read(page);
            await page.getByLabel('Sensitivity', { exact: true }).fill('20');
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            await page.waitForFunction(() => document.getElementById('step').textContent === 'Sending the settings', null, { timeout: 5000 });
            bridge.send({ cmd: 'hangup' });
            assert.match(await statusAfter(page), /^The adapter went away during the write\./);
            assert.equal(await value(page, 'Sensitivity'), '20');
            assert.ok(await page.locator('#progressrow').isHidden());
            assert.ok(await page.getByRole('button', { name: 'Read', exact: true }).isEnabled());
        });
    });
});

describe('profiles', () => {
    const dir = scratch;

    test('a roipvoxctl backup opens in the page, and the page\'s file restores with roipvoxctl', async () => {
        await withBoard({ settings: '1415002201811', beacon: '1PY2ABC3' }, async ({ page, bridge }) => {
            // roipvoxctl reads the board while the page holds nothing.
            const { stdout: backup } = await run(paths.roipvoxctl, ['read', '--json', '-p', bridge.path]);
            const file = join(dir, 'repeater.json');
            writeFileSync(file, backup);
            await page.getByLabel('Sensitivity', { exact: true }).fill('6');
            await page.locator('#profile-file').setInputFiles(file);
            assert.match(await statusAfter(page, ready), /^Profile repeater\.json opened\./);
            assert.equal(await value(page, 'Sensitivity'), '14');
            assert.equal(await value(page, 'Release (ms)'), '1500');
            assert.equal(await value(page, 'Callsign'), 'PY2ABC');
            assert.equal(await value(page, 'Beacon interval (min)'), '60');

            // Saved byte for byte as roipvoxctl writes it.
            const download = page.waitForEvent('download');
            await page.getByRole('button', { name: 'Save profile' }).click();
            const saved = join(dir, 'saved.json');
            await (await download).saveAs(saved);
            assert.equal(readFileSync(saved, 'utf8'), backup);

            // Changed in the page, saved, and restored onto the board by roipvoxctl.
            await page.getByLabel('Anti-loop (ms)').fill('90');
            const second = page.waitForEvent('download');
            await page.getByRole('button', { name: 'Save profile' }).click();
            const changed = join(dir, 'changed.json');
            await (await second).saveAs(changed);
            await new Promise((resolve) => setTimeout(resolve, 400));
            await run(paths.roipvoxctl, ['write', '--from', changed, '-p', bridge.path], { timeout: 30000 });
            assert.equal((await bridge.log()).settings, '1415000901811');
        });
    });

    const bad = [
        ['out of range', '{"sensitivity": 30}', 'sensitivity: 30 is out of range (5 to 25)'],
        ['unknown key', '{"volume": 3}', 'volume: unknown key (known: sensitivity, release_ms, anti_loop_ms, roger_beep, roger_tone, wave, debug, beacon, callsign, beacon_interval_min)'],
        ['callsign', '{"callsign": "PY2ABCD"}', 'callsign: "PY2ABCD" is too long (0 to 6 printable ASCII characters)'],
        ['not an object', '[1]', 'a profile is one JSON object ({ "sensitivity": 12, ... })'],
        ['markup stays text', '{"<img src=x onerror=alert(1)>": 1}', '<img src=x onerror=alert(1)>: unknown key'],
    ];
    for (const [name, json, message] of bad) {
        test(`a bad profile (${name}) is refused in roipvoxctl's words`, async () => {
            await withBoard({}, async ({ page }) => {
                const file = join(dir, 'bad.json');
                writeFileSync(file, json);
                await page.locator('#profile-file').setInputFiles(file);
                const status = await statusAfter(page, ready);
                assert.ok(status.startsWith(`bad.json: ${message}`), status);
                assert.equal(await page.locator('#status img').count(), 0);
                assert.equal(await value(page, 'Sensitivity'), '5');
            });
        });
    }
});

describe('monitor', () => {
    test('shows the stream as lines (CR, LF or CR LF), pauses, clears and saves', async () => {
        await withBoard({ silent: true, stream: hex('A=1\rB=2\nC=3\r\n<b>x</b>\r\n'), streamMs: 50 }, async ({ page }) => {
            const view = page.locator('#monitor-view');
            await page.getByRole('button', { name: 'Monitor', exact: true }).click();
            await page.waitForFunction(() => document.getElementById('monitor-view').textContent.split('\n').length > 8);
            const text = await view.textContent();
            assert.match(text, /^A=1\nB=2\nC=3\n<b>x<\/b>\nA=1\n/);
            assert.equal(await view.locator('b').count(), 0);
            assert.ok(await page.getByRole('button', { name: 'Read', exact: true }).isDisabled());

            await page.getByRole('button', { name: 'Pause' }).click();
            const frozen = await view.textContent();
            await page.waitForTimeout(300);
            assert.equal(await view.textContent(), frozen);
            await page.getByRole('button', { name: 'Pause' }).click();
            await page.waitForFunction((n) => document.getElementById('monitor-view').textContent.length > n, frozen.length);

            const download = page.waitForEvent('download');
            await page.getByRole('button', { name: 'Save monitor' }).click();
            const saved = join(scratch, 'log.txt');
            await (await download).saveAs(saved);
            assert.match(readFileSync(saved, 'utf8'), /^A=1\nB=2\nC=3\n/);

            await page.getByRole('button', { name: 'Monitor', exact: true }).click();
            await page.getByRole('button', { name: 'Clear' }).click();
            assert.equal(await view.textContent(), '');
            assert.ok(await page.getByRole('button', { name: 'Read', exact: true }).isEnabled());
        });
    });

    test('the adapter pulled under the monitor: said, the port let go, the button up', async () => {
        await withBoard({ silent: true, stream: hex('tick\r\n'), streamMs: 50 }, async ({ page, bridge }) => {
            const monitor = page.getByRole('button', { name: 'Monitor', exact: true });
            await monitor.click();
            await page.getByText('tick').first().waitFor();
            bridge.send({ cmd: 'hangup' });
            assert.match(await statusAfter(page, ready), /^The adapter went away\./);
            assert.equal(await monitor.getAttribute('aria-pressed'), 'false');
            await page.waitForFunction(() => window.__serialFake.port.readable === null);
        });
    });
});

describe('faults and languages', () => {
    test('no Web Serial: names the browsers that have it', async () => {
        const { page, context, errors } = await openPage(browser, null, { serial: false });
        try {
            assert.match(await page.locator('#status').textContent(), /Chrome, Edge or Opera .* Firefox 151/);
            assert.ok(await page.getByRole('button', { name: 'Connect' }).isDisabled());
            assert.deepEqual(errors, []);
        } finally {
            await context.close();
        }
    });

    test('a port that cannot be opened: what to do on each system', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            bridge.send({ cmd: 'hangup' }); // the pseudo-terminal is gone: the open fails
            assert.match(await read(page), /^The serial port could not be opened\. Another program .* Device Manager.* dialout/);
            assert.ok(await page.getByRole('button', { name: 'Read', exact: true }).isEnabled());
        });
    });

    test('leaving the page lets go of the port', async () => {
        await withBoard({ silent: true }, async ({ page, bridge }) => {
            await page.getByRole('button', { name: 'Monitor', exact: true }).click();
            await page.waitForFunction(() => window.__serialFake.port.readable?.locked === true);
            const closed = bridge.next('closed');
            // The event a browser fires on leaving; a real navigation would also cut the bridge's
            // own calls short, which no real port depends on.
            await page.evaluate(() => dispatchEvent(new PageTransitionEvent('pagehide')));
            await Promise.race([closed, new Promise((_, reject) =>
                setTimeout(() => reject(new Error('the port stayed open')), 3000))]);
            assert.equal(await page.evaluate(() => window.__serialFake.port.readable), null);
        });
    });

    test('the picker cancelled says what to do', async () => {
        await withBoard({}, async ({ page }) => {
            await page.getByRole('button', { name: 'Connect' }).click();
            assert.match(await statusAfter(page, ready), /^No port was chosen\. Press Connect/);
        }, { granted: false, cancelPicker: true });
    });

    test('Connect offers the port by its USB ids and reads it', async () => {
        await withBoard({ settings: '1112003000010' }, async ({ page }) => {
            assert.equal(await page.getByLabel('Port', { exact: true }).textContent(), '(no port)');
            await page.getByRole('button', { name: 'Connect' }).click();
            assert.equal(await statusAfter(page, ready, reading), 'Settings read.');
            assert.equal(await page.getByLabel('Port', { exact: true }).textContent(), 'USB 1a86:7523');
            assert.equal(await value(page, 'Sensitivity'), '11');
        }, { granted: false });
    });

    test('Portuguese: the window\'s texts', async () => {
        await withBoard({ silent: true }, async ({ page }) => {
            await page.getByRole('button', { name: '1.Ler' }).click();
            assert.match(await statusAfter(page, 'Lendo a placa...', 'Escolha a porta da placa e pressione 1.Ler.'),
                /^Dispositivo sem resposta!/);
            for (const label of ['Sensibilidade', 'Roger Bip', 'Identificador CW', 'Onda Completa', 'Meia Onda'])
                assert.equal(await page.getByLabel(label, { exact: true }).count(), 1, label);
            await page.getByLabel('Idioma').selectOption('en');
            assert.equal(await page.getByRole('button', { name: 'Write', exact: true }).count(), 1);
        }, { lang: 'pt' });
    });

    test('usable at 360 px: nothing wider than the screen', async () => {
        await withBoard({}, async ({ page }) => {
            await page.setViewportSize({ width: 360, height: 740 });
            const width = await page.evaluate(() => document.documentElement.scrollWidth);
            assert.ok(width <= 360, `${width} px wide`);
        });
    });
});
