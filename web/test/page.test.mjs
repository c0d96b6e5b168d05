// The page in real Chromium, opened from disk, its serial port bridged to the simulated board.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { Bridge, hex, launch, openPage, paths, statusAfter } from './support/harness.mjs';
import { pageOnRules } from './support/otherrules.mjs';

const run = promisify(execFile);
const kSection = '\xC2\xA7';
const reading = 'Reading the board...';
const ready = 'Press Read to read the board.';
const readyPt = 'Pressione 1.Ler para ler a placa.';
const readyNoPort = 'Press Connect and choose the board\'s port.';
const written = 'Settings written: the board kept every value.';
const writing = 'Writing...';
const nothingChanged = 'No value changed; nothing was written.';
const board340 = 'CH340 (USB 1a86:7523)';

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
    } finally {
        await context.close();
        await bridge.stop();
    }
    // Asked once the page is gone: what it threw while being left counts too.
    assert.deepEqual(errors, [], 'the page threw');
}

async function read(page) {
    await page.getByRole('button', { name: 'Read', exact: true }).click();
    return statusAfter(page, reading, ready);
}

// A read that must find the board, before the test goes on to what it is about.
async function readBoard(page) {
    const status = await read(page);
    assert.ok(status.startsWith('Settings read.'), `the read before the test: ${status}`);
}

async function value(page, label) {
    const control = page.getByLabel(label, { exact: true });
    const type = await control.getAttribute('type');
    if (type === 'checkbox')
        return (await control.evaluate((box) => box.indeterminate)) ? 'unknown' : control.isChecked();
    return control.inputValue();
}

// A bridge event, or a failure naming what did not come.
function within(promise, what, ms = 10000) {
    let timer;
    const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} did not happen`)), ms)));
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const button = (page, name) => page.getByRole('button', { name, exact: true });

// Pressed from inside the page, so that a press lands while the page is in a given state.
const pressNow = (page, id, times = 1) => page.evaluate(([id, times]) => {
    for (let i = 0; i < times; ++i)
        document.getElementById(id).click();
}, [id, times]);

// Waits until the status line says exactly this.
const statusIs = (page, text) => page.waitForFunction((text) => document.getElementById('status').textContent === text,
    text, { timeout: 20000 });

// The page's waits for the user (the port picker, a file being loaded) end only when the test says.
const holdPicker = () => {
    window.__held = [];
    const pick = navigator.serial.requestPort;
    navigator.serial.requestPort = () => new Promise((resolve) => window.__held.push(() => resolve(pick())));
};
const holdFiles = () => {
    window.__held = [];
    const text = File.prototype.text;
    File.prototype.text = function () {
        return new Promise((resolve) => window.__held.push(() => resolve(text.call(this))));
    };
};
const release = (page) => page.evaluate(() => window.__held.shift()());

async function step(page, name) {
    await page.waitForFunction((name) => document.getElementById('step').textContent === name, name, { timeout: 8000 });
}

// A file saved by the page, as text.
async function saved(page, buttonName, name) {
    const download = page.waitForEvent('download');
    await button(page, buttonName).click();
    const file = join(scratch, name);
    await (await download).saveAs(file);
    return readFileSync(file, 'utf8');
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
        await withBoard({ settings: '1208001501301', beacon: '1 PY2AB3' }, async ({ page }) => {
            assert.equal(await read(page), 'Settings read.');
            // The window waits 2.5 s; the page lets go of the line once the beacon piece is in.
            const heldMs = await page.evaluate(() => window.__serialFake.lines[0].closedAt - window.__serialFake.lines[0].openedAt);
            assert.ok(heldMs < 2500, `held the line ${heldMs.toFixed(0)} ms`);
            const shown = {};
            for (const label of ['Sensitivity', 'Release (ms)', 'Anti-loop (ms)', 'Roger beep', 'Roger tone', 'Debug',
                'Beacon', 'Callsign', 'Beacon interval (min)'])
                shown[label] = await value(page, label);
            assert.deepEqual(shown, {
                'Sensitivity': '12', 'Release (ms)': '800', 'Anti-loop (ms)': '150', 'Roger beep': true,
                'Roger tone': '4', 'Debug': true, 'Beacon': true, 'Callsign': 'PY2AB', 'Beacon interval (min)': '60',
            });
            assert.ok(await page.getByLabel('Half wave').isChecked());
            assert.equal(await page.getByLabel('Roger tone').locator('option:checked').textContent(), 'Beep 4');
            assert.ok(await page.getByRole('button', { name: 'Write', exact: true }).isEnabled());
            // 9600 8N1 and the modem lines raised, as the Qt serial layer does.
            const opened = await page.evaluate(() => ({ opens: window.__serialFake.opens, signals: window.__serialFake.port.signals }));
            assert.deepEqual(opened.opens, [{ baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' }]);
            assert.deepEqual(opened.signals, [{ dataTerminalReady: true, requestToSend: true }]);
        });
    });

    // On a loaded machine the test process may be held up long enough that the open's answer and
    // the board's first bytes reach it in one read; the board must be heard all the same.
    test('the board answering while the test process is held up after the open is heard', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            const send = bridge.send.bind(bridge);
            bridge.send = (command) => {
                send(command);
                // Busy, not asleep: nothing of the bridge's is read meanwhile. The board answers
                // 300 ms after the open.
                for (const until = Date.now() + 700; command.cmd === 'open' && Date.now() < until;);
            };
            assert.equal(await read(page), 'Settings read.');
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

    // Each named as the page labels it, in the page's language.
    const outOfRange = [
        ['en', 'Read', 'Sensitivity', 'Release (ms)', 'Beacon interval (min)', [
            'Sensitivity: the board announced 30, out of range; shown as 25.',
            'Release (ms): the board announced 9999, out of range; shown as 2000.',
            'Beacon interval (min): the board announced index 7, which is not in the list; the value is unknown.']],
        ['pt', '1.Ler', 'Sensibilidade', 'Tempo Relaxamento (ms)', 'Intervalo (min)', [
            'Sensibilidade: a placa anunciou 30, fora da faixa; a tela mostra 25.',
            'Tempo Relaxamento (ms): a placa anunciou 9999, fora da faixa; a tela mostra 2000.',
            'Intervalo (min): a placa anunciou o índice 7, que não está na lista; o valor é desconhecido.']],
    ];
    for (const [lang, readButton, sensitivity, release, interval, notes] of outOfRange) {
        test(`values out of range are limited and named; an interval past the list is unknown (${lang})`, async () => {
            await withBoard({ announce: hex(`${kSection}3099990001000\r\nCW=1 AB1CD7\r\n`) }, async ({ page }) => {
                await button(page, readButton).click();
                // The read's end, whatever it says, so that a read that failed is told as such.
                const status = (await statusAfter(page, reading, ready, 'Lendo a placa...', readyPt)).split('\n');
                assert.deepEqual(status.slice(1, 4), notes);
                assert.equal(await value(page, sensitivity), '25');
                assert.equal(await value(page, release), '2000');
                assert.equal(await value(page, interval), '');
                assert.equal(await page.getByLabel(interval).locator('option:checked').textContent(),
                    lang === 'pt' ? 'desconhecido' : 'unknown');
            }, { lang });
        });
    }
});

describe('write', () => {
    // Sent text, in order, never sooner than the board needs it. The page's own clock says when it
    // wrote each piece: every one its delay after the one before (the first after the open), late
    // by a generous margin at most. The board's clock is no judge here: on a loaded machine the test
    // bridge and the simulated board's own thread add delays of their own, either way.
    async function expectTimeline(page, bridge, settingsText, beaconText) {
        const arrivals = await bridge.arrivalsOf(1 + settingsText.length + beaconText.length);
        assert.equal(arrivals.map((a) => a.text).join(''), '*' + settingsText + beaconText);
        const written = await page.evaluate(() => {
            const line = window.__serialFake.lines.find((l) => l.writes.length);
            return line.writes.map((at) => at - line.openedAt);
        });
        let previous = 0;
        [2000, 1000, 2000].forEach((afterMs, i) => {
            const gap = written[i] - previous;
            assert.ok(gap > afterMs - 2 && gap < afterMs + 1500, `piece ${i} written ${gap.toFixed(0)} ms after the one before`);
            previous = written[i];
        });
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
            await page.getByLabel('Release (ms)', { exact: true }).fill('2000');
            await page.getByLabel('Anti-loop (ms)', { exact: true }).fill('500');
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
        test(`${name}: the board hears it in order, on the timeline, and keeps it`, async () => {
            await withBoard({}, async ({ page, bridge }) => {
                await readBoard(page);
                await change(page);
                await page.getByRole('button', { name: 'Write', exact: true }).click();
                await page.getByText('Waking the board').waitFor();
                await expectTimeline(page, bridge, settingsText, beaconText);
                assert.equal(await statusAfter(page, writing), 'Settings written: the board kept every value.');
                const stored = await bridge.log();
                assert.equal(stored.settings, settingsText);
                assert.equal(stored.beacon, beaconText);
            });
        });
    }

    test('not acknowledged: no beacon, and a message that says what is known', async () => {
        await withBoard({ ack: '' }, async ({ page, bridge }) => {
            await readBoard(page);
            await page.getByLabel('Sensitivity', { exact: true }).fill('9');
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.match(await statusAfter(page, writing), /^The board did not acknowledge the settings, so the beacon was not sent\./);
            assert.equal((await bridge.arrivals()).map((a) => a.text).join(''), '*0912003000010');
        });
    });

    test('read-back names what the board did not keep', async () => {
        // A board that always announces the same values, whatever it was sent.
        await withBoard({ announce: hex(`${kSection}0512003000010\r\nCW=0      0\r\n`) }, async ({ page }) => {
            await readBoard(page);
            await page.getByLabel('Sensitivity', { exact: true }).fill('12');
            await page.getByLabel('Debug').check();
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.equal(await statusAfter(page, writing),
                'The board did not keep: Sensitivity (wrote 12, reads 5), Debug (wrote on, reads off).');
            // Beside each, what the board holds.
            assert.equal(await page.locator('#sensitivity-board').textContent(), 'board: 5');
            assert.equal(await page.locator('#debug-board').textContent(), 'board: off');
        });
    });

    test('nothing changed: nothing is sent, unless asked', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await readBoard(page);
            const opens = bridge.count('opened');
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            // Decided before any line opens, as the press is handled.
            assert.equal(await page.locator('#status').textContent(), nothingChanged);
            assert.equal(bridge.count('opened'), opens);
            await page.getByLabel('Write even if nothing changed').check();
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            assert.equal(await statusAfter(page, nothingChanged, writing),
                'Settings written: the board kept every value.');
            assert.equal((await bridge.log()).settings, '0512003000010');
        });
    });

    test('the adapter pulled during a write: its own failure, nothing half-applied on screen', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await readBoard(page);
            await page.getByLabel('Sensitivity', { exact: true }).fill('20');
            await page.getByRole('button', { name: 'Write', exact: true }).click();
            await step(page, 'Sending the settings');
            bridge.send({ cmd: 'hangup' });
            assert.equal(await statusAfter(page, writing), 'The adapter went away during the write, before the settings: '
                + 'nothing was written. Plug it in again and press Read.');
            assert.equal(await value(page, 'Sensitivity'), '20');
            assert.ok(await page.locator('#progressrow').isHidden());
            // The port is gone: nothing is chosen in its place, and nothing can be written.
            assert.equal(await page.getByLabel('Port', { exact: true }).locator('option:checked').textContent(), '(no port)');
            assert.ok(await button(page, 'Write').isDisabled());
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
            await page.getByLabel('Anti-loop (ms)', { exact: true }).fill('90');
            const second = page.waitForEvent('download');
            await page.getByRole('button', { name: 'Save profile' }).click();
            const changed = join(dir, 'changed.json');
            await (await second).saveAs(changed);
            await run(paths.roipvoxctl, ['write', '--from', changed, '-p', bridge.path], { timeout: 30000 });
            assert.equal((await bridge.log()).settings, '1415000901811');
        });
    });

    // Named as the page labels the field, in the page's language; the ranges are the board's.
    const bad = [
        ['out of range', 'en', '{"sensitivity": 30}', 'Sensitivity: 30 is out of range (5 to 25)'],
        ['unknown key', 'en', '{"volume": 3}', 'volume: unknown key (known: sensitivity, release_ms, anti_loop_ms, roger_beep, roger_tone, wave, debug, beacon, callsign, beacon_interval_min)'],
        ['callsign', 'en', '{"callsign": "PY2ABCD"}', 'Callsign: "PY2ABCD" is too long (0 to 6 printable ASCII characters)'],
        ['not an object', 'en', '[1]', 'a profile is one JSON object ({ "sensitivity": 12, ... })'],
        ['markup stays text', 'en', '{"<img src=x onerror=alert(1)>": 1}', '<img src=x onerror=alert(1)>: unknown key'],
        ['out of range', 'pt', '{"sensitivity": 30}', 'Sensibilidade: 30 está fora da faixa (5 a 25)'],
        ['not true or false', 'pt', '{"beacon": "yes"}', 'Identificador CW: "yes" não é true nem false'],
        ['not a whole number', 'pt', '{"release_ms": 1.5}', 'Tempo Relaxamento (ms): 1.5 não é um número inteiro (100 a 2000)'],
        ['an interval the board does not have', 'pt', '{"beacon_interval_min": 15}',
            'Intervalo (min): 15 não é um valor que a placa tenha (10, 20, 30, 60, 80 minutos)'],
        ['unknown key', 'pt', '{"volume": 3}', 'volume: chave desconhecida (conhecidas: sensitivity, '],
        ['not an object', 'pt', '[1]', 'um perfil é um objeto JSON ({ "sensitivity": 12, ... })'],
    ];
    for (const [name, lang, json, message] of bad) {
        test(`a bad profile (${name}, ${lang}) is refused, saying what would work`, async () => {
            await withBoard({}, async ({ page }) => {
                const file = join(dir, 'bad.json');
                writeFileSync(file, json);
                await page.locator('#profile-file').setInputFiles(file);
                const status = await statusAfter(page, ready, readyPt);
                assert.ok(status.startsWith(`bad.json: ${message}`), status);
                assert.equal(await page.locator('#status img').count(), 0);
                assert.equal(await value(page, lang === 'pt' ? 'Sensibilidade' : 'Sensitivity'), '5');
            }, { lang });
        });
    }

    test('a profile saved before any read holds null for every value nobody read, opened or set', async () => {
        await withBoard({}, async ({ page }) => {
            await page.getByLabel('Sensitivity', { exact: true }).fill('14');
            await page.getByLabel('Debug').check();
            assert.deepEqual(JSON.parse(await saved(page, 'Save profile', 'fresh.json')), {
                anti_loop_ms: null, beacon: null, beacon_interval_min: null, callsign: null, debug: true, format: 1,
                release_ms: null, roger_beep: null, roger_tone: null, sensitivity: 14, wave: null,
            });
        });
    });

    test('a profile that finished loading after a read began is not opened, and the page says so', async () => {
        await withBoard({ delay: 2000, settings: '1112003000010' }, async ({ page }) => {
            writeFileSync(join(dir, 'late.json'), '{ "sensitivity": 14 }');
            await page.locator('#profile-file').setInputFiles(join(dir, 'late.json'));
            await page.waitForFunction(() => window.__held.length === 1);
            await button(page, 'Read').click();
            await release(page);
            assert.equal(await statusAfter(page, ready, reading), 'late.json was not opened: a read or write began '
                + 'while the file loaded. Open it again once that ends.');
            await statusIs(page, 'Settings read.');
            assert.equal(await value(page, 'Sensitivity'), '11');
        }, { init: holdFiles });
    });
});

describe('monitor', () => {
    test('shows the stream as lines (CR, LF or CR LF), pauses, clears and saves', async () => {
        await withBoard({ silent: true, stream: hex('A=1\rB=2\nC=3\r\n<b>x</b>\r\n'), streamMs: 50 }, async ({ page, bridge }) => {
            const view = page.locator('#monitor-view');
            await page.getByRole('button', { name: 'Monitor', exact: true }).click();
            await page.waitForFunction(() => document.getElementById('monitor-view').textContent.split('\n').length > 8);
            const text = await view.textContent();
            assert.match(text, /^A=1\nB=2\nC=3\n<b>x<\/b>\nA=1\n/);
            assert.equal(await view.locator('b').count(), 0);
            assert.ok(await page.getByRole('button', { name: 'Read', exact: true }).isDisabled());

            await page.getByRole('button', { name: 'Pause' }).click();
            const frozen = await view.textContent();
            // The board goes on sending meanwhile.
            for (let i = 0; i < 3; ++i)
                await within(bridge.next('data'), 'the stream');
            assert.equal(await view.textContent(), frozen);
            await page.getByRole('button', { name: 'Resume' }).click();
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

    const says = [
        ['en', 'Read', 'Monitor', 'Settings read.',
            'Profile during.json opened. Press Write to send it to the board once the monitor stops (press Monitor to stop it).',
            'The monitor is on: what the board sends shows below. Press Monitor again to stop it.', 'The monitor is off.'],
        ['pt', '1.Ler', 'Monitor Serial', 'Configurações lidas.',
            'Perfil during.json aberto. Desligue o monitor (Monitor Serial) e pressione 2.Gravar para enviá-lo à placa.',
            'O monitor está ligado: o que a placa envia aparece abaixo. Pressione Monitor Serial de novo para desligá-lo.',
            'O monitor foi desligado.'],
    ];
    for (const [lang, readName, monitorName, readDone, opened, on, off] of says) {
        test(`the monitor says it is on and how to stop it; a profile opened meanwhile, when Write works (${lang})`, async () => {
            await withBoard({}, async ({ page }) => {
                await button(page, readName).click();
                await statusIs(page, readDone);
                const monitor = button(page, monitorName);
                await monitor.click();
                await page.waitForFunction(() => document.getElementById('monitor').getAttribute('aria-pressed') === 'true');
                writeFileSync(join(scratch, 'during.json'), '{ "sensitivity": 14 }');
                await page.locator('#profile-file').setInputFiles(join(scratch, 'during.json'));
                await statusIs(page, opened);
                await monitor.click();
                await statusIs(page, off);
                await monitor.click();
                await statusIs(page, on);
                await monitor.click();
                await statusIs(page, off);
            }, { lang });
        });
    }

    test('the adapter pulled under the monitor: said, the port let go, the button up', async () => {
        await withBoard({ silent: true, stream: hex('tick\r\n'), streamMs: 50 }, async ({ page, bridge }) => {
            const monitor = page.getByRole('button', { name: 'Monitor', exact: true });
            await monitor.click();
            await page.getByText('tick').first().waitFor();
            bridge.send({ cmd: 'hangup' });
            assert.match(await statusAfter(page, ready,
                'The monitor is on: what the board sends shows below. Press Monitor again to stop it.'),
            /^The adapter went away\./);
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
        } finally {
            await context.close();
        }
        assert.deepEqual(errors, []);
    });

    test('a port that cannot be opened: what to do on each system', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            bridge.send({ cmd: 'hangup' }); // the pseudo-terminal is gone: the open fails
            assert.match(await read(page), /^The serial port could not be opened\. Another program .* Device Manager.* dialout/);
            assert.ok(await page.getByRole('button', { name: 'Read', exact: true }).isEnabled());
        });
    });

    // A real navigation would also cut the bridge's own calls short, which no real port depends
    // on: the page gets the event a browser fires on leaving.
    const leaving = [
        ['monitoring', { silent: true }, (page) => button(page, 'Monitor').click()],
        ['a read pending', { delay: 2000 }, (page) => button(page, 'Read').click()],
    ];
    for (const [name, board, start] of leaving) {
        test(`leaving the page ${name} lets go of the port, and throws nothing`, async () => {
            await withBoard(board, async ({ page, bridge }) => {
                await start(page);
                await page.waitForFunction(() => window.__serialFake.port.readable?.locked === true);
                const closed = bridge.next('closed');
                await page.evaluate(() => dispatchEvent(new PageTransitionEvent('pagehide')));
                await within(closed, 'the port\'s close');
                assert.equal(await page.evaluate(() => window.__serialFake.port.readable), null);
            });
        });
    }

    test('the picker cancelled says what to do', async () => {
        await withBoard({}, async ({ page }) => {
            await page.getByRole('button', { name: 'Connect' }).click();
            assert.match(await statusAfter(page, readyNoPort), /^No port was chosen\. Press Connect/);
        }, { granted: false, cancelPicker: true });
    });

    test('Connect offers the ports by chip where known, by USB ids otherwise, and reads the one chosen', async () => {
        await withBoard({ settings: '1112003000010' }, async ({ page }) => {
            const port = page.getByLabel('Port', { exact: true });
            assert.equal(await port.textContent(), '(no port)');
            await page.getByRole('button', { name: 'Connect' }).click();
            assert.equal(await statusAfter(page, readyNoPort, reading), 'Settings read.');
            assert.deepEqual(await port.locator('option').allTextContents(),
                ['FTDI (USB 0403:6001)', 'USB 0403:6002', board340]);
            assert.equal(await port.locator('option:checked').textContent(), board340);
            assert.equal(await value(page, 'Sensitivity'), '11');
            // Connected, and to what.
            assert.equal(await page.locator('#connection').textContent(), `Board read on ${board340}`);
        }, { granted: false, others: 2 });
    });

    test('a port picked once the monitor had started: the monitor keeps its port and read board, and nothing read is said', async () => {
        await withBoard({}, async ({ page }) => {
            await readBoard(page);
            await button(page, 'Connect').click();
            await page.waitForFunction(() => window.__held.length === 1);
            await button(page, 'Monitor').click();
            // On, not just pressed: an open still pending would say so over what the test awaits.
            await statusIs(page, 'The monitor is on: what the board sends shows below. Press Monitor again to stop it.');
            await release(page);
            await statusIs(page, 'Nothing was read: the page was already busy with the board (a read, a write or the '
                + 'monitor) when the port was chosen. Once that ends, choose the port in the list and press Read.');
            assert.equal(await page.locator('#connection').textContent(), `Board read on ${board340}`);
            await button(page, 'Monitor').click();
            await page.waitForFunction(() => !document.getElementById('write').disabled);
        }, { init: holdPicker });
    });

    test('Portuguese: the window\'s texts', async () => {
        await withBoard({ silent: true }, async ({ page }) => {
            await page.getByRole('button', { name: '1.Ler' }).click();
            assert.match(await statusAfter(page, 'Lendo a placa...', readyPt),
                /^Dispositivo sem resposta!/);
            for (const label of ['Sensibilidade', 'Roger Bip', 'Identificador CW', 'Onda Completa', 'Meia Onda'])
                assert.equal(await page.getByLabel(label, { exact: true }).count(), 1, label);
            await page.getByLabel('Idioma').selectOption('en');
            assert.equal(await page.getByRole('button', { name: 'Write', exact: true }).count(), 1);
            assert.equal(await page.locator('#status').textContent(), 'No answer from the board. Check that this is '
                + 'the board\'s port and that the board is powered.');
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

describe('while an exchange runs', () => {
    test('Enter in the callsign keeps the page, its address and what was typed', async () => {
        await withBoard({}, async ({ page }) => {
            await readBoard(page);
            const address = page.url();
            await page.getByLabel('Beacon', { exact: true }).check();
            await page.getByLabel('Callsign').fill('py2abc');
            await page.getByLabel('Callsign').press('Enter');
            // Had the form been sent, the page would be loading again by now; it is the same document.
            assert.equal(await page.evaluate(() => document.readyState), 'complete');
            assert.equal(page.url(), address);
            assert.equal(await value(page, 'Callsign'), 'PY2ABC');
            assert.ok(await button(page, 'Write').isEnabled());
        });
    });

    // Every control that changes what is written, or what the page will do next.
    const locked = [
        ['Sensitivity', 'label'], ['Release (ms)', 'label'], ['Anti-loop (ms)', 'label'], ['Roger beep', 'label'],
        ['Roger tone', 'label'], ['Full wave', 'label'], ['Half wave', 'label'], ['Debug', 'label'],
        ['Beacon', 'label'], ['Callsign', 'label'], ['Beacon interval (min)', 'label'], ['#lang', 'css'],
        ['Port', 'label'], ['Open profile', 'button'], ['Connect', 'button'], ['Read', 'button'], ['Write', 'button'],
        ['Monitor', 'button'], ['Board\'s values', 'button'], ['Write even if nothing changed', 'label'],
    ];
    test('a write locks the settings, and what it reports is what the board holds', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await readBoard(page);
            await page.getByLabel('Roger beep').check();
            await page.getByLabel('Beacon', { exact: true }).check();
            await page.getByLabel('Callsign').fill('py2ab');
            await page.getByLabel('Sensitivity', { exact: true }).fill('17');
            await button(page, 'Write').click();
            await step(page, 'Sending the settings');
            // The pressed Write turned off: the focus is on a status that says what runs.
            assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.textContent]),
                ['status', writing]);
            const enabled = [];
            for (const [name, kind] of locked) {
                const control = kind === 'button' ? button(page, name)
                    : kind === 'css' ? page.locator(name) : page.getByLabel(name, { exact: true });
                if (await control.isEnabled())
                    enabled.push(name);
            }
            assert.deepEqual(enabled, []);
            assert.equal(await statusAfter(page, writing), written);
            const stored = await bridge.log();
            assert.deepEqual([stored.settings, stored.beacon], ['1712003001010', '1 PY2AB0']);
            assert.equal(await value(page, 'Sensitivity'), '17');
            assert.ok(await page.getByLabel('Sensitivity', { exact: true }).isEnabled());
        });
    });

    const leaving = [
        ['idle, after a read', async () => {}, false],
        ['during a write', async (page) => {
            await page.getByLabel('Sensitivity', { exact: true }).fill('8');
            await button(page, 'Write').click();
            await step(page, 'Sending the settings');
        }, true],
    ];
    for (const [name, reach, asks] of leaving) {
        test(`closing the tab ${name}: ${asks ? 'asks first' : 'does not ask'}`, async () => {
            await withBoard({}, async ({ page, bridge }) => {
                await readBoard(page);
                await reach(page);
                const dialogs = [];
                const asked = new Promise((resolve) => page.on('dialog', (dialog) => {
                    dialogs.push(dialog.type());
                    void dialog.dismiss().then(resolve);
                }));
                const closed = page.waitForEvent('close').then(() => 'closed');
                await page.close({ runBeforeUnload: true });
                if (!asks) {
                    assert.equal(await closed, 'closed');
                    assert.deepEqual(dialogs, []);
                    return;
                }
                await within(asked, 'the question before leaving');
                assert.deepEqual(dialogs, ['beforeunload']);
                // Stayed: the write ends whole.
                assert.equal(await statusAfter(page, writing), written);
                assert.equal((await bridge.log()).beacon, '0      0');
            });
        });
    }
});

describe('what Write may send', () => {
    test('a read that fails after a good one turns Write off', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await readBoard(page);
            assert.ok(await button(page, 'Write').isEnabled());
            bridge.board({ silent: true });
            assert.match(await read(page), /^No answer from the board/);
            assert.ok(await button(page, 'Write').isDisabled());
        });
    });

    test('an unplugged port is not replaced by another: nothing is chosen, Write is off', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            const port = page.getByLabel('Port', { exact: true });
            await port.selectOption({ label: board340 });
            await readBoard(page);
            bridge.send({ cmd: 'hangup' });
            await page.evaluate(() => window.__serialFake.lose());
            assert.equal(await statusAfter(page, 'Settings read.'),
                `${board340} was unplugged; no port is chosen now. Plug the adapter in again, or choose another port.`);
            assert.equal(await port.locator('option:checked').textContent(), '(choose a port)');
            for (const name of ['Read', 'Write', 'Monitor'])
                assert.ok(await button(page, name).isDisabled(), name);
            assert.equal(await page.locator('#connection').textContent(), '');
        }, { others: 1 });
    });

    // The board's values the page knows nothing of are named, and nothing is written.
    const unknown = [
        ['no beacon announced', `${kSection}1208001501301\r\n`, async () => {},
            'Beacon, Callsign, Beacon interval (min)', null],
        ['an interval past the list', `${kSection}1208001501301\r\nCW=1 AB1CD7\r\n`, async () => {},
            'Beacon interval (min)', null],
        ['an interval past the list, chosen in the page', `${kSection}1208001501301\r\nCW=1 AB1CD7\r\n`, async (page) => {
            await page.getByLabel('Beacon interval (min)').selectOption('30');
        }, null, '1 AB1CD2'],
        ['no beacon announced, set in the page', `${kSection}1208001501301\r\n`, async (page) => {
            await page.getByLabel('Beacon', { exact: true }).check();
            await page.getByLabel('Callsign').fill('py2abc');
            await page.getByLabel('Beacon interval (min)').selectOption('60');
        }, null, '1PY2ABC3'],
    ];
    for (const [name, announce, change, unknownLabels, beacon] of unknown) {
        test(`${name}: ${unknownLabels ? 'nothing is written' : 'written'}`, async () => {
            await withBoard({ announce: hex(announce) }, async ({ page, bridge }) => {
                await readBoard(page);
                await page.getByLabel('Sensitivity', { exact: true }).fill('14');
                await change(page);
                const opens = bridge.count('opened');
                await button(page, 'Write').click();
                if (unknownLabels) {
                    assert.equal(await page.locator('#status').textContent(), `Nothing was written: the board's value is `
                        + `unknown for ${unknownLabels}. Set them here, or open a profile that has them.`);
                    assert.equal(bridge.count('opened'), opens);
                    return;
                }
                await page.getByText('Waking the board').waitFor();
                const arrivals = await bridge.arrivalsOf(22);
                assert.equal(arrivals.map((a) => a.text).join(''), '*1408001501301' + beacon);
            });
        });
    }

    test('the beacon on with no callsign: said first, written only when Write is pressed again', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await readBoard(page);
            await page.getByLabel('Beacon', { exact: true }).check();
            const opens = bridge.count('opened');
            await button(page, 'Write').click();
            assert.equal(await page.locator('#status').textContent(), 'The beacon is on with no callsign: the board '
                + 'would get six blanks as its callsign. Type the callsign, or press Write again to write it as it is.');
            assert.equal(bridge.count('opened'), opens);
            await button(page, 'Write').click();
            assert.equal(await statusAfter(page, writing), written);
            assert.equal((await bridge.log()).beacon, '1      0');
        });
    });

    const unknownSaved = [
        ['no beacon announced', `${kSection}1208001501301\r\n`],
        ['an interval past the list, values out of range', `${kSection}3099990001000\r\nCW=1 AB1CD7\r\n`],
    ];
    for (const [name, announce] of unknownSaved) {
        test(`a profile saved after a read (${name}) is what roipvoxctl read --json writes`, async () => {
            await withBoard({ announce: hex(announce) }, async ({ page, bridge }) => {
                const { stdout: backup } = await run(paths.roipvoxctl, ['read', '--json', '-p', bridge.path]);
                assert.match(backup, /null/);
                await readBoard(page);
                assert.equal(await saved(page, 'Save profile', 'unknown.json'), backup);
            });
        });
    }

    // Values set before a read stay, marked with what the board holds; Board's values drops them.
    const keptOverRead = [
        ['a profile opened before Connect', async (page) => {
            writeFileSync(join(scratch, 'before.json'), '{ "sensitivity": 14, "debug": true }');
            await page.locator('#profile-file').setInputFiles(join(scratch, 'before.json'));
            assert.equal(await statusAfter(page, readyNoPort), 'Profile before.json opened. Read the board '
                + '(Connect or Read), then press Write to send it; the read keeps the profile\'s values.');
            await button(page, 'Connect').click();
        }, { granted: false }],
        ['an edit before Read', async (page) => {
            await page.getByLabel('Sensitivity', { exact: true }).fill('14');
            await page.getByLabel('Debug').check();
            await button(page, 'Read').click();
        }, {}],
    ];
    for (const [name, before, options] of keptOverRead) {
        test(`${name}: kept over the board's values and marked`, async () => {
            await withBoard({ settings: '1112003000010' }, async ({ page, bridge }) => {
                await before(page);
                assert.equal(await statusAfter(page, readyNoPort, ready, reading), 'Settings read.\nYour changes were kept: '
                    + 'Sensitivity, Debug. Beside each is what the board holds; Write sends them, Board\'s values drops them.');
                assert.equal(await value(page, 'Sensitivity'), '14');
                assert.equal(await page.locator('#sensitivity-board').textContent(), 'board: 11');
                assert.equal(await page.locator('#debug-board').textContent(), 'board: off');
                assert.ok(await page.locator('#release_ms-board').isHidden());
                await button(page, 'Board\'s values').click();
                assert.equal(await value(page, 'Sensitivity'), '11');
                assert.equal(await value(page, 'Debug'), false);
                assert.ok(await page.locator('#sensitivity-board').isHidden());
                await page.getByLabel('Sensitivity', { exact: true }).fill('14');
                await button(page, 'Write').click();
                assert.equal(await statusAfter(page, writing), written);
                assert.equal((await bridge.log()).settings, '1412003000010');
                assert.ok(await page.locator('#sensitivity-board').isHidden());
            }, options);
        });
    }

    test('a profile opened once the board is read says to press Write, with Write on', async () => {
        await withBoard({}, async ({ page }) => {
            await readBoard(page);
            writeFileSync(join(scratch, 'after.json'), '{ "sensitivity": 14 }');
            await page.locator('#profile-file').setInputFiles(join(scratch, 'after.json'));
            assert.equal(await statusAfter(page, 'Settings read.'), 'Profile after.json opened. Press Write to send it to the board.');
            assert.ok(await button(page, 'Write').isEnabled());
        });
    });
});

describe('faults on the line', () => {
    test('Monitor pressed twice at once: the port is let go, the button up, nothing streams', async () => {
        await withBoard({ silent: true, stream: hex('tick\r\n'), streamMs: 50 }, async ({ page, bridge }) => {
            const closed = bridge.next('closed');
            await pressNow(page, 'monitor', 2);
            await within(closed, 'the port\'s close');
            await page.waitForFunction(() => window.__serialFake.port.readable === null);
            assert.equal(await button(page, 'Monitor').getAttribute('aria-pressed'), 'false');
            assert.ok(await button(page, 'Read').isEnabled());
            assert.equal(await page.locator('#monitor-view').textContent(), '');
            // Never on, but the second press is answered.
            await statusIs(page, 'The monitor is off.');
        });
    });

    // Before the settings go out: a line that is gone must not be taken for a board that did not
    // acknowledge them.
    const faults = [
        ['a fault the port does not recover from', 'UnknownError', false,
            /^The adapter went away during the write, before the settings: nothing was written/],
        ['a framing error', 'FramingError', true, new RegExp(`^${written}$`)],
    ];
    for (const [name, error, recoverable, expected] of faults) {
        test(`${name} during a write`, async () => {
            await withBoard({}, async ({ page }) => {
                await readBoard(page);
                await page.getByLabel('Sensitivity', { exact: true }).fill('7');
                await button(page, 'Write').click();
                await step(page, 'Sending the settings');
                await page.evaluate(([name, recoverable]) => window.__serialFake.fail(name, recoverable), [error, recoverable]);
                assert.match(await statusAfter(page, writing), expected);
            });
        });
    }

    test('a board that answers as DTR rises is heard; bytes from before the open are not', async () => {
        await withBoard({ silent: true }, async ({ page }) => {
            assert.equal(await read(page), 'Settings read.');
            assert.equal(await value(page, 'Sensitivity'), '11');
        }, { signalsAnswer: hex(`${kSection}1112003000010\r\nCW=0      0\r\n`), stale: hex(`${kSection}2520005001911\r\n`) });
    });

    // Whatever fails outside an exchange is said, never thrown into the void.
    const unhandled = [
        ['the board\'s rules do not load', { init: () => delete window.WebAssembly },
            async () => {}, /^The page could not load the board's rules \(.*\)\. WebAssembly may be turned off/],
        ['the port list is refused', {
            // At once: the page asks for its ports while its script first runs.
            init: () => {
                navigator.serial.getPorts = () => Promise.reject(new DOMException('Access denied.', 'SecurityError'));
            },
        }, async () => {}, /^The list of ports could not be read \(Access denied\.\)\. Press Connect/],
        ['a profile that cannot be read', {}, async (page) => {
            writeFileSync(join(scratch, 'gone.json'), '{}');
            await page.evaluate(() => (File.prototype.text = () => Promise.reject(new DOMException('gone', 'NotReadableError'))));
            await page.locator('#profile-file').setInputFiles(join(scratch, 'gone.json'));
        }, /^gone\.json could not be read\.$/],
    ];
    for (const [name, options, act, expected] of unhandled) {
        test(`${name}: said on the page`, async () => {
            await withBoard({}, async ({ page }) => {
                await act(page);
                assert.match(await statusAfter(page, ready), expected);
            }, options);
        });
    }
});

describe('words and looks', () => {
    const notJson = [
        ['a comma before the end', '{\n    "sensitivity": 12,\n}', 'en', 'not valid JSON at line 3, column 1'],
        ['a comma missing', '{\n    "sensitivity": 12\n    "debug": true\n}', 'en', 'not valid JSON at line 3, column 5'],
        ['cut short', '{"sensitivity": 12', 'en', 'not valid JSON at line 1, column 19'],
        ['a comma before the end', '{\n    "sensitivity": 12,\n}', 'pt', 'não é um JSON válido (linha 3, coluna 1)'],
    ];
    for (const [name, json, lang, problem] of notJson) {
        test(`a profile that is not JSON (${name}, ${lang}): where, as an editor counts`, async () => {
            await withBoard({}, async ({ page }) => {
                writeFileSync(join(scratch, 'broken.json'), json);
                await page.locator('#profile-file').setInputFiles(join(scratch, 'broken.json'));
                assert.equal(await statusAfter(page, ready, readyPt),
                    `broken.json: ${problem}`);
            }, { lang });
        });
    }

    test('the first instruction names a button that works', async () => {
        for (const [granted, expected, enabled] of [[false, readyNoPort, 'Connect'], [true, ready, 'Read']]) {
            await withBoard({}, async ({ page }) => {
                assert.equal(await page.locator('#status').textContent(), expected);
                assert.ok(await button(page, enabled).isEnabled());
                assert.equal(await button(page, 'Read').isEnabled(), granted);
            }, { granted });
        }
    });

    test('only the status line and the write\'s step speak up', async () => {
        await withBoard({}, async ({ page }) => {
            // An output is a polite live region of its own unless told otherwise.
            const speaking = await page.evaluate(() => [...document.querySelectorAll('output, [role=status], [role=log], '
                + '[role=alert], [aria-live]')].filter((e) => e.getAttribute('aria-live') !== 'off').map((e) => e.id));
            assert.deepEqual(speaking.sort(), ['status', 'step']);
        });
    });

    test('the labels get a column as wide as the longest, the sliders one length, Debug a row of its own', async () => {
        await withBoard({}, async ({ page }) => {
            for (const width of [800, 360]) {
                await page.setViewportSize({ width, height: 900 });
                const look = await page.evaluate(() => {
                    const box = (element) => element.getBoundingClientRect();
                    const sliders = ['sensitivity', 'release_ms', 'anti_loop_ms'].map((id) => {
                        const label = document.querySelector(`label[for=${id}]`);
                        return { id, slider: box(document.getElementById(id)), label: box(label),
                            clipped: label.scrollWidth > label.clientWidth };
                    });
                    return { sliders, debug: box(document.getElementById('debug')),
                        debugLabel: document.querySelector('label[for=debug]') && box(document.querySelector('label[for=debug]')),
                        full: box(document.getElementById('wave-full')), half: box(document.getElementById('wave-half').closest('label')),
                        scroll: document.documentElement.scrollWidth };
                });
                const [first] = look.sliders;
                for (const { id, slider, label, clipped } of look.sliders) {
                    assert.ok(Math.abs(slider.width - first.slider.width) < 1 && Math.abs(slider.left - first.slider.left) < 1,
                        `${width} px: ${id} is ${slider.width} px at ${slider.left}, not as ${first.id}`);
                    assert.ok(!clipped && label.right <= slider.left, `${width} px: the label of ${id} runs into its slider`);
                }
                assert.ok(look.debugLabel, 'Debug has no label of its own');
                assert.ok(Math.abs(look.debugLabel.left - first.label.left) < 1, `${width} px: Debug's label is not in the label column`);
                // A box's own margin differs by a pixel or two from a radio's.
                assert.ok(Math.abs(look.debug.left - look.full.left) < 6 && look.debug.top >= look.half.bottom,
                    `${width} px: Debug's box is not on a row of its own under the wave choice`);
                assert.ok(look.scroll <= width, `${look.scroll} px wide`);
            }
        }, { lang: 'pt' });
    });

    test('a pressed button shows by more than its colour, in legible contrast', async () => {
        await withBoard({ silent: true }, async ({ page }) => {
            const look = () => page.evaluate(() => {
                const style = getComputedStyle(document.getElementById('monitor'));
                return { background: style.backgroundColor, color: style.color, weight: style.fontWeight,
                    shadow: style.boxShadow, border: style.borderTopWidth };
            });
            const up = await look();
            await button(page, 'Monitor').click();
            await page.waitForFunction(() => document.getElementById('monitor').getAttribute('aria-pressed') === 'true');
            const down = await look();
            const luminance = (css) => {
                const [r, g, b] = css.match(/\d+/g).slice(0, 3).map((n) => Number(n) / 255)
                    .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
                return 0.2126 * r + 0.7152 * g + 0.0722 * b;
            };
            const [light, dark] = [luminance(down.color), luminance(down.background)].sort((a, b) => b - a);
            const contrast = (light + 0.05) / (dark + 0.05);
            assert.ok(contrast >= 4.5, `contrast ${contrast.toFixed(2)}:1`);
            const shapes = ['weight', 'shadow', 'border'].filter((key) => up[key] !== down[key]);
            assert.ok(shapes.length > 0, 'only the colour changes');
        });
    });

    test('a pressed button that turns off keeps the focus near, and gets it back', async () => {
        await withBoard({ delay: 1000 }, async ({ page }) => {
            await button(page, 'Read').focus();
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => document.getElementById('read').disabled);
            assert.equal(await page.evaluate(() => document.activeElement.id), 'status');
            await statusAfter(page, reading, ready);
            assert.equal(await page.evaluate(() => document.activeElement.id), 'read');
        });
    });

    test('an unplugged port that stays listed is not chosen; reading it says it is unplugged', async () => {
        await withBoard({}, async ({ page, bridge }) => {
            await readBoard(page);
            bridge.send({ cmd: 'hangup' });
            await page.evaluate(() => window.__serialFake.lose());
            const port = page.getByLabel('Port', { exact: true });
            await page.waitForFunction(() => document.getElementById('port').selectedOptions[0].textContent === '(choose a port)');
            assert.ok(await button(page, 'Read').isDisabled());
            await port.selectOption({ label: `${board340} (unplugged)` });
            assert.equal(await read(page), `${board340} was unplugged. Plug the adapter in again (or press Connect and `
                + 'choose another port), then press Read.');
        }, { keepLost: true });
    });
});

describe('saying only what is known', () => {
    // A fresh page, as after a reload that followed a write, holds the window's starting values;
    // nobody read them from the board.
    const notRead = [['en', 'not read', 'Sensitivity', 'Read'], ['pt', 'não lido', 'Sensibilidade', '1.Ler']];
    for (const [lang, mark, sensitivity, readName] of notRead) {
        test(`values nobody read are marked as not read until a read or an edit (${lang})`, async () => {
            await withBoard({ settings: '1112003000010' }, async ({ page }) => {
                const marks = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#settings .board')]
                    .map((mark) => [mark.id.replace(/-board$/, ''), mark.checkVisibility() ? mark.textContent : null])));
                const fresh = await marks();
                assert.equal(Object.keys(fresh).length, 10);
                assert.deepEqual(Object.entries(fresh).filter(([, text]) => text !== mark), []);
                await page.getByLabel(sensitivity, { exact: true }).fill('14');
                assert.equal((await marks()).sensitivity, null, 'a value set here is known');
                assert.equal((await marks()).release_ms, mark);
                await button(page, readName).click();
                await page.waitForFunction(() => document.getElementById('release_ms-board').hidden);
                const read = await marks();
                assert.deepEqual(Object.entries(read).filter(([, text]) => text !== null),
                    [['sensitivity', lang === 'pt' ? 'placa: 11' : 'board: 11']]);
            }, { lang });
        });
    }

    // The line closed between the write and its check, and the adapter was pulled then; plugged in
    // again (the same port, or a new one with the same USB ids, as a browser may give after a
    // replug), it is chosen again, so that Read, which the message names, works.
    for (const fresh of [false, true]) {
        test(`the adapter pulled before the write's check is said as such, and comes back chosen${fresh ? ' (a new port object)' : ''}`, async () => {
            await withBoard({}, async ({ page }) => {
                await readBoard(page);
                await page.getByLabel('Sensitivity', { exact: true }).fill('19');
                await button(page, 'Write').click();
                await step(page, 'Letting the board store them');
                await page.evaluate(() => (window.__serialFake.afterClose = () => window.__serialFake.unplug()));
                assert.equal(await statusAfter(page, writing), 'The adapter went away after the settings and the beacon '
                    + 'were sent, before they could be checked. Plug it in again and press Read to see what the board kept.');
                assert.ok(await button(page, 'Read').isDisabled());
                await page.evaluate((fresh) => window.__serialFake.plugBack(fresh), fresh);
                await page.waitForFunction(() => !document.getElementById('read').disabled);
                assert.equal(await page.getByLabel('Port', { exact: true }).locator('option:checked').textContent(), board340);
                await readBoard(page);
                assert.equal(await value(page, 'Sensitivity'), '19');
            });
        });
    }

    // Unplugged while idle, and plugged in again: chosen again unless another port was chosen
    // meanwhile; either way the status names what to do with what is enabled.
    const comingBack = [
        ['nothing else chosen', null, board340, `${board340} is plugged in again and chosen. Press Read to read the board.`],
        ['another port chosen meanwhile', 'FTDI (USB 0403:6001)', 'FTDI (USB 0403:6001)',
            `${board340} is plugged in again: choose it in the Port list to use it.`],
    ];
    for (const [name, meanwhile, chosen, says] of comingBack) {
        test(`a port that comes back, ${name}: ${chosen} is chosen, and the status names no disabled button`, async () => {
            await withBoard({}, async ({ page }) => {
                const port = page.getByLabel('Port', { exact: true });
                await port.selectOption({ label: board340 });
                await readBoard(page);
                await page.evaluate(() => window.__serialFake.unplug());
                await statusIs(page, `${board340} was unplugged; no port is chosen now. Plug the adapter in again, or choose another port.`);
                if (meanwhile)
                    await port.selectOption({ label: meanwhile });
                await page.evaluate(() => window.__serialFake.plugBack());
                await statusIs(page, says);
                assert.equal(await port.locator('option:checked').textContent(), chosen);
                assert.ok(await button(page, 'Read').isEnabled());
            }, { others: 1 });
        });
    }

    test('saving a profile says the file was offered, not that it was saved', async () => {
        await withBoard({}, async ({ page }) => {
            await saved(page, 'Save profile', 'offered.json');
            assert.equal(await page.locator('#status').textContent(), 'roipvox-profile.json was offered as a download: '
                + 'the browser keeps it in its downloads folder, or asks where.');
        });
    });

    // The board keeps six printable ASCII characters; what it cannot take is said beside the field.
    const callsigns = [
        ['en', 'Callsign', 'py2abcd', 'PY2ABC', 'The board keeps 6 characters at most: "D" was left out.'],
        ['en', 'Callsign', 'pé2ab', 'P2AB', 'The board cannot send "é": left out.'],
        ['en', 'Callsign', 'py2ab', 'PY2AB', null],
        ['pt', 'Indicativo', 'py2abcde', 'PY2ABC', 'A placa guarda no máximo 6 caracteres: "DE" ficou de fora.'],
    ];
    for (const [lang, label, typed, kept, note] of callsigns) {
        test(`a callsign typed as ${JSON.stringify(typed)} keeps ${kept}, ${note ? 'and says what was left out' : 'without a word'} (${lang})`, async () => {
            await withBoard({}, async ({ page }) => {
                await page.locator('#beacon').check();
                await page.getByLabel(label, { exact: true }).fill(typed);
                assert.equal(await page.getByLabel(label, { exact: true }).inputValue(), kept);
                assert.equal(await page.evaluate(() => {
                    const shown = document.getElementById('callsign-note');
                    return shown && shown.checkVisibility() ? shown.textContent : null;
                }), note);
            }, { lang });
        });
    }
});

describe('the form follows the board\'s rules', () => {
    // Fields the module does not have, as a later board's might: a number in the settings, a flag
    // with the beacon.
    const widened = (facts) => ({
        ...facts,
        fields: [...facts.fields,
            { key: 'squelch', kind: 'number', piece: 'settings', at: 14, width: 1, min: 0, max: 9, step: 1, choices: [],
                unit: '', allowed: '0 to 9' },
            { key: 'courtesy', kind: 'flag', piece: 'beacon', at: 9, width: 1, min: 0, max: 0, step: 1, choices: [],
                unit: '', allowed: 'on or off' }],
        defaults: { ...facts.defaults, squelch: 4 },
    });
    let built;
    before(async () => (built = await pageOnRules(widened)));
    after(() => rmSync(built.folder, { recursive: true, force: true }));

    const langs = [['en', 'Sensitivity', 'Settings', 'CW identifier'], ['pt', 'Sensibilidade', 'Configurações', 'Identificação automática']];
    for (const [lang, sensitivity, settingsTitle, beaconTitle] of langs) {
        test(`a field the module adds appears in its piece's group, named by its key; known ones by their texts (${lang})`, async () => {
            await withBoard({}, async ({ page }) => {
                const squelch = page.getByLabel('squelch', { exact: true });
                assert.deepEqual(await squelch.evaluate((e) => [e.type, e.min, e.max, e.step, e.value]),
                    ['range', '0', '9', '1', '4']);
                const settings = page.getByRole('group', { name: settingsTitle });
                assert.equal(await settings.getByLabel('squelch', { exact: true }).count(), 1);
                assert.equal(await page.getByRole('group', { name: beaconTitle }).getByLabel('courtesy', { exact: true })
                    .getAttribute('type'), 'checkbox');
                // In the order reported: after the module's own.
                const rows = await page.evaluate(() => [...document.querySelectorAll('#settings fieldset:first-of-type .row')]
                    .map((row) => row.querySelector('input, select').id));
                assert.deepEqual(rows.slice(-2), ['debug', 'squelch']);
                assert.equal(await page.getByLabel(sensitivity, { exact: true }).getAttribute('type'), 'range');
                assert.equal(await page.locator('#squelch-board').textContent(), lang === 'pt' ? 'não lido' : 'not read');
                await squelch.fill('7');
                assert.equal(await page.locator('#squelch-shown').inputValue(), '7');
            }, { lang, file: built.file });
        });
    }
});

describe('the controls stay put', () => {
    // Where each number's controls are: a mark appearing or going must move none of them.
    const where = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#settings input')]
        .map((e) => [e.id || e.name + e.value, e.getBoundingClientRect()])
        .map(([id, r]) => [id, [r.left, r.top, r.width].map((n) => Math.round(n * 2) / 2)])));
    for (const width of [1280, 360]) {
        test(`a mark of what the board holds moves no control (${width} px)`, async () => {
            await withBoard({}, async ({ page }) => {
                await page.setViewportSize({ width, height: 900 });
                const fresh = await where(page);
                await readBoard(page);
                await page.waitForFunction(() => document.getElementById('sensitivity-board').hidden);
                assert.deepEqual(await where(page), fresh, 'the "not read" marks went');
                await page.getByLabel('Sensitivity', { exact: true }).fill('9');
                await page.waitForFunction(() => !document.getElementById('sensitivity-board').hidden);
                assert.deepEqual(await where(page), fresh, 'a "board: 5" mark came');
            });
        });
    }

    const bars = [['en', 1280], ['en', 360], ['pt', 1280], ['pt', 360]];
    for (const [lang, width] of bars) {
        test(`the port bar keeps its height, and the form its place, when a board is read (${lang}, ${width} px)`, async () => {
            await withBoard({}, async ({ page }) => {
                await page.setViewportSize({ width, height: 900 });
                // The status line below may take more or fewer lines for what it says: the form's
                // place is counted without it.
                const look = () => page.evaluate(() => {
                    const box = (id) => document.getElementById(id).getBoundingClientRect();
                    return { bar: box('portbar').height, status: box('status').top, form: box('settings').top - box('status').height };
                });
                const before = await look();
                await button(page, lang === 'pt' ? 'Conectar' : 'Connect').click();
                await page.waitForFunction(() => document.getElementById('connection').textContent !== '');
                assert.deepEqual(await look(), before);
            }, { lang, granted: false });
        });
    }
});

describe('numbers typed', () => {
    // Each number has a box to type it beside its slider, with the module's range and step.
    const numbers = [
        ['Release (ms)', 'release_ms', ['100', '2000', '1'], '1234', 'board: 1200', '900', '5000',
            'Release (ms): 5000 is out of range (100 to 2000)'],
        ['Anti-loop (ms)', 'anti_loop_ms', ['0', '500', '1'], '7', 'board: 300', '450', '12.5',
            'Anti-loop (ms): 12.5 is not a whole number (0 to 500)'],
        ['Sensitivity', 'sensitivity', ['5', '25', '1'], '17', 'board: 5', '6', '4',
            'Sensitivity: 4 is out of range (5 to 25)'],
    ];
    for (const [label, id, range, typed, mark, slid, wrong, problem] of numbers) {
        test(`${label}: typed, slid, and a value it cannot take said`, async () => {
            await withBoard({}, async ({ page }) => {
                await readBoard(page);
                const box = page.getByRole('spinbutton', { name: `${label}: exact value`, exact: true });
                const slider = page.getByLabel(label, { exact: true });
                assert.deepEqual(await box.evaluate((e) => [e.min, e.max, e.step]), range);
                await box.fill(typed);
                assert.equal(await slider.inputValue(), typed);
                assert.equal(await page.locator(`#${id}-board`).textContent(), mark);
                await slider.fill(slid);
                assert.equal(await box.inputValue(), slid);
                await box.fill(wrong);
                await box.press('Tab');
                assert.equal(await statusAfter(page, 'Settings read.'), problem);
                assert.ok(await page.locator('#status').evaluate((e) => e.classList.contains('fault')));
                assert.equal(await box.inputValue(), slid);
                assert.equal(await slider.inputValue(), slid);
            });
        });
    }
});

describe('what the page says', () => {
    test('the connection is told apart from the checkbox before it', async () => {
        await withBoard({}, async ({ page }) => {
            await readBoard(page);
            const tree = (await page.locator('main').ariaSnapshot()).split('\n');
            const told = tree.filter((line) => line.includes(`Board read on ${board340}`));
            assert.equal(told.length, 1, tree.join('\n'));
            assert.ok(!told[0].includes('Write even if nothing changed'), told[0]);
            const [label, connection] = await page.evaluate(() => [document.getElementById('force').closest('label'),
                document.getElementById('connection')].map((e) => e.getBoundingClientRect().toJSON()));
            assert.ok(connection.top >= label.bottom || connection.left >= label.right + 8,
                `the connection at ${connection.left},${connection.top}, the label ends at ${label.right},${label.bottom}`);
        });
    });

    const pause = [['en', 'Pause', 'Resume'], ['pt', 'Pausar', 'Continuar']];
    for (const [lang, pauseName, resumeName] of pause) {
        test(`the pause button says what it will do (${lang})`, async () => {
            await withBoard({}, async ({ page }) => {
                const pressed = () => page.locator('#pause').getAttribute('aria-pressed');
                await button(page, pauseName).click();
                assert.equal(await button(page, resumeName).count(), 1);
                assert.equal(await pressed(), 'true');
                await button(page, resumeName).click();
                assert.equal(await button(page, pauseName).count(), 1);
                assert.equal(await pressed(), 'false');
            }, { lang });
        });
    }

    for (const lang of ['en', 'pt']) {
        test(`with a port chosen, the first instruction does not ask to choose one (${lang})`, async () => {
            await withBoard({}, async ({ page }) => {
                assert.equal(await page.locator('#port option:checked').textContent(), board340);
                const status = await page.locator('#status').textContent();
                assert.doesNotMatch(status, /choose|escolh/i);
                assert.match(status, lang === 'pt' ? /1\.Ler/ : /Read/);
            }, { lang });
        });
    }

    const empty = [['en', 'Beacon', 'Callsign', 'board: (empty)'], ['pt', 'Identificador CW', 'Indicativo', 'placa: (vazio)']];
    for (const [lang, beacon, callsign, mark] of empty) {
        test(`an empty callsign on the board is said in words (${lang})`, async () => {
            await withBoard({ settings: '0512003000010', beacon: '0      0' }, async ({ page }) => {
                await button(page, lang === 'pt' ? '1.Ler' : 'Read').click();
                await page.waitForFunction(() => document.getElementById('callsign-board').hidden);
                await page.getByLabel(beacon, { exact: true }).check();
                await page.getByLabel(callsign, { exact: true }).fill('ab1');
                assert.equal(await page.locator('#callsign-board').textContent(), mark);
            }, { lang });
        });
    }

    test('Portuguese: the beacon\'s group and its checkbox have names of their own', async () => {
        await withBoard({}, async ({ page }) => {
            const [legend, label] = await page.evaluate(() => [document.getElementById('beacon').closest('fieldset')
                .querySelector('legend').textContent, document.querySelector('label[for=beacon]').textContent]);
            assert.notEqual(legend, label);
        }, { lang: 'pt' });
    });

    test('Portuguese: a write that the board kept says it kept every value, as in English', async () => {
        await withBoard({}, async ({ page }) => {
            await button(page, '1.Ler').click();
            await statusIs(page, 'Configurações lidas.');
            await page.getByLabel('Sensibilidade', { exact: true }).fill('9');
            await button(page, '2.Gravar').click();
            assert.equal(await statusAfter(page, 'Configurações lidas.', 'Gravando...'),
                'Configurações gravadas: a placa guardou todos os valores.');
        }, { lang: 'pt' });
    });

    test('the monitor started again after its adapter went away keeps what it showed, above a separator', async () => {
        await withBoard({ silent: true, stream: hex('tick\r\n'), streamMs: 50 }, async ({ page }) => {
            await button(page, 'Monitor').click();
            await page.waitForFunction(() => document.getElementById('monitor-view').textContent.split('\n').length > 3);
            await page.evaluate(() => window.__serialFake.unplug());
            await statusIs(page, 'The adapter went away. The port was closed; plug it in again and start the monitor.');
            await page.evaluate(() => window.__serialFake.plugBack());
            await page.waitForFunction(() => !document.getElementById('monitor').disabled);
            await button(page, 'Monitor').click();
            await page.waitForFunction(() => /started again.*\n(tick\n){2}/.test(document.getElementById('monitor-view').textContent));
            const [before, separator, after] = (await page.locator('#monitor-view').textContent())
                .split(/\n(--- Monitor started again, .* ---)\n/);
            assert.match(before, /^tick\n/);
            assert.ok(separator);
            assert.match(after, /^(tick\n)+/);
        });
    });
});
