// What the page tests share: the built page, headless Chromium from the system, and a bridge from
// the page's stand-in serial port to a simulated board on a pseudo-terminal.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { WebSocketServer } from 'ws';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../../..');

export const paths = {
    page: process.env.ROIPVOX_PAGE ?? join(root, 'build/web/roipvox.html'),
    parityWasm: process.env.ROIPVOX_PARITY_WASM ?? join(root, 'build/web/module/parity.js'),
    parityNative: process.env.ROIPVOX_PARITY_NATIVE ?? join(root, 'build/test/tests/web/parity'),
    parityTable: join(root, 'tests/web/parity-table.txt'),
    transcripts: join(root, 'tests/protocol/exchange-transcripts.txt'),
    driverEvents: join(root, 'tests/platform/driver-events.txt'),
    bridgehost: process.env.ROIPVOX_BRIDGEHOST ?? join(root, 'build/test/tests/support/bridgehost'),
    roipvoxctl: process.env.ROIPVOXCTL ?? join(root, 'build/test/cli/roipvoxctl'),
    chromium: process.env.CHROMIUM ?? '/usr/bin/chromium',
};

// When the board heard the byte at this offset of all it heard, in ms from the open.
export function arrivalOf(arrivals, offset) {
    let seen = 0;
    for (const arrival of arrivals) {
        if (offset < seen + arrival.text.length)
            return arrival.ms;
        seen += arrival.text.length;
    }
    return NaN;
}

export const hex = (text) => Buffer.from(text, 'latin1').toString('hex');
export const bytesOf = (hexText) => Buffer.from(hexText, 'hex').toString('latin1');

export async function launch() {
    return chromium.launch({ executablePath: paths.chromium, args: ['--no-sandbox'] });
}

// One simulated board, and our serial layer holding its line when the page opens the port.
export class Bridge {
    constructor() {
        this.process = spawn(paths.bridgehost, [], { stdio: ['pipe', 'pipe', 'inherit'] });
        this.waiters = [];
        this.events = [];
        this.onData = () => {};
        this.onLost = () => {};
        this.onAnswer = () => {};
        createInterface({ input: this.process.stdout }).on('line', (line) => {
            const event = JSON.parse(line);
            this.events.push(event);
            // Handed on here and now, in the order the line came: several lines may come in one
            // read, and a board's first bytes relayed before the open's answer would find the page
            // with no line to put them in.
            if (event.ev === 'data')
                this.onData(event.hex);
            else if (event.ev === 'lost')
                this.onLost();
            else if (['opened', 'error', 'closed'].includes(event.ev))
                this.onAnswer(event);
            // Everyone waiting for this event gets it.
            const waiting = this.waiters.filter((w) => w.ev === event.ev);
            this.waiters = this.waiters.filter((w) => w.ev !== event.ev);
            waiting.forEach((w) => w.resolve(event));
        });
        this.ready = this.next('ready').then((event) => (this.path = event.path));
    }

    next(ev) {
        return new Promise((resolve) => this.waiters.push({ ev, resolve }));
    }

    send(command) {
        this.process.stdin.write(JSON.stringify(command) + '\n');
    }

    // On a loaded machine a board that answers sooner than its default 300 ms may do so before our
    // serial layer has emptied the line it just opened, and be cleared away with what came before:
    // tests leave the delay as it is unless the case is about it.
    board(settings) {
        this.send({ cmd: 'board', ...settings });
    }

    async log() {
        const answer = this.next('log');
        this.send({ cmd: 'log' });
        return answer;
    }

    // Times in ms from the board noticing the open, and the bytes as text.
    async arrivals() {
        return (await this.log()).arrivals.map((a) => ({ ms: a.ms, text: bytesOf(a.hex) }));
    }

    // Once this many bytes came (the next open starts a new log), or after 10 s.
    async arrivalsOf(size) {
        const until = Date.now() + 10000;
        for (;;) {
            const arrivals = await this.arrivals();
            if (arrivals.reduce((n, a) => n + a.text.length, 0) >= size || Date.now() > until)
                return arrivals;
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
    }

    count(ev) {
        return this.events.filter((e) => e.ev === ev).length;
    }

    async stop() {
        this.process.stdin.end();
        await new Promise((resolve) => {
            if (this.process.exitCode !== null)
                return resolve();
            this.process.once('exit', resolve);
            setTimeout(() => this.process.kill(), 3000);
        });
    }
}

// The page from disk, its serial port bridged to the board (or no Web Serial at all). The bridge
// is a WebSocket on 127.0.0.1: quicker and steadier than calls through the browser's debugging
// protocol, so the board hears the page's timeline as the page keeps it.
// others: more granted ports, with nothing behind them; keepLost: a pulled port stays listed (the
// browser normally drops it); signalsAnswer, stale: hex the port receives as the page raises DTR,
// or has queued when it opens; file: another build of the page.
export async function openPage(browser, bridge, { lang = 'en', granted = true, cancelPicker = false, serial = true,
    others = 0, keepLost = false, signalsAnswer = '', stale = '', init = null, file = paths.page } = {}) {
    const context = await browser.newContext({ acceptDownloads: true, locale: lang === 'pt' ? 'pt-BR' : 'en-US' });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    if (serial) {
        const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
        await new Promise((resolve) => server.once('listening', resolve));
        context.on('close', () => server.close());
        server.on('connection', (socket) => {
            // The latest page is the one the board talks to.
            bridge.onData = (hexText) => socket.send(JSON.stringify({ op: 'data', hex: hexText }));
            bridge.onLost = () => socket.send(JSON.stringify({ op: 'lost' }));
            bridge.onAnswer = (event) => socket.send(JSON.stringify(event.ev === 'error'
                ? { op: 'error', message: event.message } : { op: event.ev }));
            socket.on('message', (raw) => {
                const message = JSON.parse(raw.toString());
                if (message.op === 'open')
                    bridge.send({ cmd: 'open' });
                else if (message.op === 'write')
                    bridge.send({ cmd: 'write', hex: message.hex });
                else if (message.op === 'close')
                    bridge.send({ cmd: 'close' });
            });
        });
        const fake = readFileSync(join(here, 'fakeserial.js'), 'utf8').replace('__CONFIG__', JSON.stringify({
            granted, cancelPicker, others, keepLost, signalsAnswer, stale, bridge: `ws://127.0.0.1:${server.address().port}`,
        }));
        await page.addInitScript(fake);
    } else {
        await page.addInitScript(() =>
            Object.defineProperty(Navigator.prototype, 'serial', { get: () => undefined, configurable: true }));
    }
    if (init)
        await page.addInitScript(init);
    await page.goto(pathToFileURL(file).href + `?lang=${lang}`);
    await page.locator('body[data-ready=true]').waitFor();
    return { page, context, errors };
}

// What the status line says once it says something other than the given texts.
export async function statusAfter(page, ...notThese) {
    const status = page.locator('#status');
    await page.waitForFunction(
        (texts) => {
            const text = document.getElementById('status').textContent;
            return text !== '' && !texts.some((t) => text === t);
        },
        notThese,
        { timeout: 20000 });
    return status.textContent();
}
