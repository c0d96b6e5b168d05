// The page's exchanges without a browser: the shipped exchange module and the board's rules from
// the built page, a stand-in line to a scripted board, and a clock that only moves when everything
// else waits, so a six-second write takes no time and every run is the same.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { VirtualClock } from './support/clock.mjs';
import { StandInLineBase } from './support/standinline.mjs';
import { loadSource } from './support/source.mjs';

let Exchange, Form, Rules, rules;
before(async () => {
    ({ Exchange, Form, Rules } = await loadSource());
    rules = await Rules.load();
});

const section = '\xC2\xA7';
const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const text = (data) => String.fromCharCode(...data);

// Virtual time; the next step's long sleep may be made late once (lateOnce).
class Clock extends VirtualClock {
    constructor() {
        super(rules.board.stalledLineMs);
    }
}

// A board behind a stand-in line: it announces what it stores on each open, takes the wake-up
// byte, the settings text and the beacon text, and acknowledges the settings. Literal bytes only.
class Board {
    constructor(clock, options = {}) {
        this.clock = clock;
        this.settings = options.settings ?? '0512003000010';
        this.beacon = options.beacon ?? '0      0';
        this.announce = options.announce; // fixed bytes instead of what it stores; null: silent
        this.silentFrom = options.silentFrom ?? Infinity; // opens from this one on get no answer
        this.delay = options.delay ?? 100;
        this.ack = options.ack ?? '\r\nCONFOK\r\n';
        this.ackMs = options.ackMs ?? 50;
        // What it says comes in at its time, but the page sees it only a turn later, as a busy one would.
        this.queued = options.queued ?? false;
        this.lose = options.lose; // { open, after }: that open's line is lost this long after it
        this.writeMs = options.writeMs ?? 0;
        this.failOpen = options.failOpen ?? 0; // that open fails
        this.stream = options.stream; // chunks sent one by one while the line is open
        // { open, write }: from that write of that open on, the line takes nothing and never says so.
        this.stall = options.stall;
        this.openMs = options.openMs ?? 0; // how long an open takes
        this.opens = [];
    }

    get heard() {
        return this.opens.map((open) => open.writes.map((w) => w.text).join(''));
    }

    get held() {
        return this.opens.filter((open) => !open.closed).length;
    }

    open = async () => {
        const number = this.opens.length + 1;
        await Promise.resolve();
        if (this.openMs)
            await this.clock.sleep(this.openMs);
        if (number === this.failOpen)
            throw new Error('the port could not be opened');
        const line = new StandInLine(this);
        this.opens.push(line);
        const answer = this.announce === undefined
            ? `${section}${this.settings}\r\nCW=${this.beacon}\r\n` : this.announce;
        if (answer !== null && number < this.silentFrom)
            this.say(line, line.openedAt + this.delay, answer);
        if (this.lose?.open === number)
            this.clock.at(line.openedAt + this.lose.after, () => line.lose());
        this.stream?.forEach((chunk, i) => this.clock.at(line.openedAt + 10 * (i + 1), () => line.receive(chunk)));
        return line;
    };

    say(line, at, bytes) {
        this.clock.at(at, () => (this.queued ? this.clock.at(at, () => line.receive(bytes)) : line.receive(bytes)));
    }

    hear(line, piece) {
        const before = line.writes.map((w) => w.text).join('');
        if (before === '*' && piece.length === 13) {
            this.settings = piece;
            if (this.ack)
                this.say(line, this.clock.now() + this.ackMs, this.ack);
        } else if (before.length === 14 && piece.length === 8) {
            this.beacon = piece;
        }
    }
}

class StandInLine extends StandInLineBase {
    constructor(board) {
        super(board.clock);
        this.board = board;
        this.writes = [];
    }
    async write(data) {
        if (this.lostFlag || this.closed)
            return;
        const at = this.clock.now();
        const stall = this.board.stall;
        if (stall && this.board.opens.indexOf(this) + 1 === stall.open && this.writes.length + 1 >= stall.write)
            return new Promise(() => {});
        if (this.board.writeMs)
            await this.clock.sleep(this.board.writeMs);
        this.board.hear(this, text(data));
        this.writes.push({ at, text: text(data) });
    }
    async close() {
        this.closed = true;
        this.closedAt = this.clock.now();
    }
    releaseNow() {
        this.closed = true;
    }
}

const port = { name: 'the board' };

function rig(boardOptions) {
    const clock = new Clock();
    const board = new Board(clock, boardOptions);
    const exchange = new Exchange(rules, board.open, clock);
    const reports = [];
    const states = [];
    exchange.onChange = (report) => {
        if (report)
            reports.push(report);
        const state = exchange.state;
        states.push(state.phase === 'writing' ? `writing ${state.step}` : state.phase);
    };
    const monitor = [];
    exchange.onMonitorText = (shown) => monitor.push(shown);
    return { clock, board, exchange, reports, states, monitor, last: () => reports.at(-1) };
}

// The board's values as read, with changes laid over them.
function wanting(exchange, changes) {
    return { ...exchange.board.values, ...changes };
}

describe('read', () => {
    const cases = [
        ['a whole announcement', {}, { kind: 'read' }, 'idle'],
        ['a silent board', { announce: null }, { kind: 'no-answer' }, 'idle'],
        ['no separator', { announce: 'ROIP VOX\r\n0512003000010\r\n' }, { kind: 'no-answer' }, 'idle'],
        ['settings that do not decode', { announce: `${section}05A2003000010\r\n` }, { kind: 'malformed', bytes: 17 }, 'idle'],
        ['the line lost before the announcement', { delay: 500, lose: { open: 1, after: 200 } }, { kind: 'lost-reading' }, 'lost'],
        ['a port that does not open', { failOpen: 1 }, { kind: 'open-failed', during: 'read', port }, 'idle'],
        ['an answer that came as the wait ended, seen a turn later', { delay: 2500, queued: true }, { kind: 'read' }, 'idle'],
    ];
    for (const [name, options, expected, phase] of cases) {
        test(name, async () => {
            const { exchange, board, last, clock } = rig(options);
            await exchange.read(port);
            const report = last();
            assert.equal(report.kind, expected.kind);
            if (report.kind === 'read')
                assert.equal(report.board.values.sensitivity, 5);
            else
                assert.deepEqual(report, expected);
            assert.equal(exchange.state.phase, phase);
            assert.equal(exchange.board === null, report.kind !== 'read');
            assert.equal(board.held, 0, 'a line left open');
            // A whole announcement ends the read at once; anything else waits the read's time.
            if (name === 'a whole announcement')
                assert.equal(clock.now(), 100);
        });
    }

    test('a read that fails after a good one forgets the board: Write refuses, nothing opens', async () => {
        const { exchange, board, last } = rig({ silentFrom: 2 });
        await exchange.read(port);
        assert.ok(exchange.board);
        await exchange.read(port);
        assert.equal(last().kind, 'no-answer');
        assert.equal(exchange.board, null);
        await exchange.write(port, { ...rules.board.defaults, sensitivity: 17 }, false);
        assert.equal(last().kind, 'not-read');
        assert.equal(board.opens.length, 2);
    });
});

describe('write', () => {
    const settings = '1712003000010';
    const beacon = '0      0';
    // The write's line is the second open; the check's the third. Steps fall at 2, 3, 5 and 6 s.
    const cases = [
        ['all well', {}, { kind: 'written' }, ['*' + settings + beacon], 'idle'],
        ['lost before the wake-up', { lose: { open: 2, after: 1000 } }, { kind: 'lost-writing', sent: 'nothing' }, [''], 'lost'],
        ['lost before the settings', { lose: { open: 2, after: 2500 } }, { kind: 'lost-writing', sent: 'nothing' }, ['*'], 'lost'],
        ['lost before the acknowledgement', { lose: { open: 2, after: 4000 } }, { kind: 'lost-writing', sent: 'settings' }, ['*' + settings], 'lost'],
        ['lost while the board stores', { lose: { open: 2, after: 5500 } }, { kind: 'lost-writing', sent: 'everything' }, ['*' + settings + beacon], 'lost'],
        ['lost during the check', { lose: { open: 3, after: 50 } }, { kind: 'lost-writing', sent: 'everything' }, ['*' + settings + beacon, ''], 'lost'],
        ['no acknowledgement', { ack: '' }, { kind: 'not-acknowledged' }, ['*' + settings], 'idle'],
        ['a garbled acknowledgement', { ack: '\r\nCONF\r\n' }, { kind: 'not-acknowledged' }, ['*' + settings], 'idle'],
        ['an acknowledgement that came as the wait ended, seen a turn later', { ackMs: 2000, queued: true }, { kind: 'written' },
            ['*' + settings + beacon], 'idle'],
        ['no answer to the check', { silentFrom: 3 }, { kind: 'not-checked' }, ['*' + settings + beacon, ''], 'idle'],
        ['a port that does not open for the write', { failOpen: 2 }, { kind: 'open-failed', during: 'write', port }, [], 'idle'],
    ];
    for (const [name, options, expected, heard, phase] of cases) {
        test(name, async () => {
            const { exchange, board, last, states } = rig(options);
            await exchange.read(port);
            states.length = 0;
            await exchange.write(port, wanting(exchange, { sensitivity: 17 }), false);
            const report = last();
            if (expected.kind === 'written') {
                assert.equal(report.kind, 'written');
                assert.deepEqual(report.board.values, wanting(exchange, {}));
                assert.equal(exchange.board.values.sensitivity, 17);
            } else {
                assert.deepEqual(report, expected);
                // What the board holds after a write that did not finish is not known.
                assert.equal(exchange.board, null);
            }
            assert.deepEqual(board.heard.slice(1, 1 + heard.length), heard);
            assert.equal(exchange.state.phase, phase);
            assert.equal(board.held, 0, 'a line left open');
            // The steps in their order, never one skipped or repeated.
            const steps = states.filter((s) => s.startsWith('writing')).filter((s, i, all) => s !== all[i - 1]);
            assert.deepEqual(steps, ['writing wakeUp', 'writing settings', 'writing acknowledgement', 'writing stored',
                'writing verify'].slice(0, steps.length));
        });
    }

    test('the check that finds other values names them, and the board is what it read', async () => {
        const { exchange, last } = rig({ announce: `${section}0512003000010\r\nCW=0      0\r\n` });
        await exchange.read(port);
        await exchange.write(port, wanting(exchange, { sensitivity: 12, debug: true }), false);
        assert.equal(last().kind, 'not-kept');
        assert.deepEqual(last().keys, ['sensitivity', 'debug']);
        assert.equal(exchange.board.values.sensitivity, 5);
    });

    const refusals = [
        ['no beacon announced', { announce: `${section}1208001501301\r\n` }, {},
            { kind: 'unknown', keys: ['beacon', 'callsign', 'beacon_interval_min'] }],
        ['an interval past the list', { announce: `${section}1208001501301\r\nCW=1 AB1CD7\r\n` }, {},
            { kind: 'unknown', keys: ['beacon_interval_min'] }],
        ['nothing changed', {}, { sensitivity: 5 }, { kind: 'nothing-changed' }],
        ['a sensitivity the board cannot take', {}, { sensitivity: 30 },
            { kind: 'refused', problem: 'sensitivity: 30 is out of range (5 to 25)' }],
        ['an interval the board does not have', {}, { beacon_interval_min: 15 },
            { kind: 'refused', problem: 'beacon_interval_min: 15 is not a value the board has (10, 20, 30, 60, 80 minutes)' }],
        ['a callsign too long', {}, { callsign: 'PY2ABCD' },
            { kind: 'refused', problem: 'callsign: "PY2ABCD" is too long (0 to 6 printable ASCII characters)' }],
    ];
    for (const [name, options, changes, expected] of refusals) {
        test(`${name}: refused before the line opens`, async () => {
            const { exchange, board, last } = rig(options);
            await exchange.read(port);
            await exchange.write(port, wanting(exchange, changes), false);
            assert.deepEqual(last(), expected);
            assert.equal(board.opens.length, 1);
            assert.equal(exchange.state.phase, 'idle');
            assert.ok(exchange.board, 'a refused write keeps what was read');
        });
    }

    test('values set where the board announced none are written', async () => {
        const { exchange, board, last } = rig({ announce: `${section}1208001501301\r\nCW=1 AB1CD7\r\n` });
        await exchange.read(port);
        await exchange.write(port, wanting(exchange, { beacon_interval_min: 30 }), false);
        assert.equal(board.heard[1], '*1208001501301' + '1 AB1CD2');
        assert.equal(last().kind, 'not-kept'); // the board announces the same bytes whatever it stores
    });

    // Each step waits its delay after the step before it is done, the first from the open.
    const timings = [
        ['writes that take 400 ms', { writeMs: 400 }, {}, [2000, 3400, 5800]],
        ['a wake-up timer 500 ms late', {}, { lateOnce: 500 }, [2500, 3500, 5500]],
    ];
    for (const [name, options, clockOptions, starts] of timings) {
        test(`timeline: ${name}`, async () => {
            const { exchange, board, last, clock } = rig(options);
            await exchange.read(port);
            Object.assign(clock, clockOptions);
            await exchange.write(port, wanting(exchange, { sensitivity: 17 }), false);
            assert.equal(last().kind, 'written');
            const line = board.opens[1];
            assert.deepEqual(line.writes.map((w) => w.at - line.openedAt), starts);
            // The check opens the line again only after the board saw it closed for a while.
            assert.ok(board.opens[2].openedAt - line.closedAt >= rules.board.pauseBetweenExchangesMs);
        });
    }
});

describe('a press while busy', () => {
    const presses = {
        read: (exchange) => exchange.read(port),
        write: (exchange, wanted) => exchange.write(port, { ...wanted, sensitivity: 9 }, false),
        monitor: (exchange) => exchange.toggleMonitor(port),
    };
    const starts = {
        reading: (exchange) => exchange.read(port),
        writing: (exchange, wanted) => exchange.write(port, { ...wanted, sensitivity: 17 }, false),
    };
    for (const [busy, start] of Object.entries(starts)) {
        for (const [press, act] of Object.entries(presses)) {
            test(`${press} while ${busy}: nothing else opens, the first ends as it would`, async () => {
                const { exchange, board, last } = rig();
                await exchange.read(port);
                const wanted = wanting(exchange, {});
                const first = start(exchange, wanted);
                assert.equal(exchange.state.phase, busy);
                await act(exchange, wanted);
                await first;
                assert.equal(last().kind, busy === 'reading' ? 'read' : 'written');
                assert.equal(board.opens.length, busy === 'reading' ? 2 : 3);
                assert.equal(board.held, 0);
            });
        }
    }

    for (const press of ['read', 'write']) {
        test(`${press} while monitoring: ignored, the monitor goes on`, async () => {
            const { exchange, board } = rig();
            await exchange.read(port);
            const wanted = wanting(exchange, {});
            await exchange.toggleMonitor(port);
            await presses[press](exchange, wanted);
            assert.equal(board.opens.length, 2);
            assert.deepEqual(exchange.state, { phase: 'monitoring', opening: false, stopping: false });
            await exchange.toggleMonitor(port);
            assert.equal(exchange.state.phase, 'idle');
            assert.equal(board.held, 0);
        });
    }

    test('Monitor pressed again while its open is pending: the port is let go once it opens', async () => {
        const { exchange, board, monitor } = rig({ announce: null, stream: ['tick\r\n', 'tock\r\n'] });
        const opening = exchange.toggleMonitor(port);
        assert.deepEqual(exchange.state, { phase: 'monitoring', opening: true, stopping: false });
        await exchange.toggleMonitor(port);
        assert.deepEqual(exchange.state, { phase: 'monitoring', opening: true, stopping: true });
        await opening;
        assert.equal(exchange.state.phase, 'idle');
        assert.equal(board.opens.length, 1);
        assert.equal(board.held, 0);
        await exchange.read(port); // and the port can be used again
        assert.equal(board.opens.length, 2);
        assert.deepEqual(monitor, []);
    });
});

describe('a line that takes nothing', () => {
    // Time runs on only for what is waiting: an exchange that never ends is caught by this.
    const settled = (clock, work) => Promise.race([work.then(() => 'ended'), clock.sleep(120000).then(() => 'hung')]);
    const limit = () => rules.board.stalledLineMs;
    const cases = [
        ['the wake-up never taken', 'write', { stall: { open: 2, write: 1 } }, { kind: 'lost-writing', sent: 'nothing' }, 2000],
        ['the settings never taken', 'write', { stall: { open: 2, write: 2 } }, { kind: 'lost-writing', sent: 'settings' }, 3000],
        ['an open that never ends, for a read', 'read', { openMs: 10 * 60000 }, { kind: 'lost-reading' }, 0],
    ];
    for (const [name, doing, options, expected, stalledAt] of cases) {
        test(`${name}: lost once the line's time is up, the port let go`, async () => {
            const { exchange, board, clock, last } = rig(options);
            if (doing === 'write') {
                await exchange.read(port);
                assert.equal(await settled(clock, exchange.write(port, wanting(exchange, { sensitivity: 17 }), false)), 'ended');
            } else {
                assert.equal(await settled(clock, exchange.read(port)), 'ended');
            }
            assert.deepEqual(last(), expected);
            assert.equal(exchange.state.phase, 'lost');
            assert.equal(exchange.board, null);
            const stalled = doing === 'write' ? board.opens[1].openedAt + stalledAt : 0;
            assert.ok(clock.now() >= stalled + limit(), `given up at ${clock.now()} ms`);
            // An open that came too late is let go as soon as it comes.
            while (board.opens.length === 0)
                await clock.sleep(60000);
            assert.equal(board.held, 0, 'a line left open');
        });
    }
});

describe('monitor', () => {
    test('line ends and characters split across chunks come out whole', async () => {
        const chunks = ['A=1\r', '\nB=2\r', 'C=3\n', `D=${section[0]}`, `${section[1]}\r`, '\n', '\r\r\n'];
        const { exchange, monitor, clock } = rig({ announce: null, stream: chunks });
        await exchange.toggleMonitor(port);
        while (clock.now() < 10 * chunks.length)
            await clock.sleep(10);
        assert.equal(monitor.join(''), 'A=1\nB=2\nC=3\nD=\u00A7\n\n\n');
        await exchange.toggleMonitor(port);
    });

    test('the line lost: the port let go, the state says so', async () => {
        const { exchange, board, last } = rig({ announce: null, stream: ['tick\r\n'], lose: { open: 1, after: 100 } });
        await exchange.toggleMonitor(port);
        while (exchange.state.phase === 'monitoring')
            await new Promise((resolve) => setImmediate(resolve));
        assert.deepEqual(last(), { kind: 'lost-monitoring' });
        assert.deepEqual(exchange.state, { phase: 'lost', during: 'monitor' });
        assert.equal(board.held, 0);
        await exchange.read(port); // lost is idle for what comes next
        assert.equal(board.opens.length, 2);
    });
});

describe('a page being left', () => {
    // The exchange hears of it and stops at once, as it obeys such a stop: nothing more reaches the
    // board, nothing is awaited, and the port is let go.
    const cases = [
        ['before the settings', '*', 'nothing'],
        ['after the settings, before the beacon', '*0912003000010', 'settings'],
    ];
    for (const [name, heard, sent] of cases) {
        test(`${name}: the write stops there`, async () => {
            const { exchange, board, clock } = rig();
            await exchange.read(port);
            const written = exchange.write(port, wanting(exchange, { sensitivity: 9 }), false);
            while (board.heard[1] !== heard)
                await clock.sleep(10);
            const left = clock.now();
            exchange.releaseNow();
            await written;
            assert.equal(clock.now(), left, 'the stop waited for something');
            assert.ok(exchange.idle);
            assert.equal(rules.exchange.report().outcome, 'stopped');
            assert.equal(rules.exchange.report().sent, sent);
            assert.equal(board.held, 0, 'a line left open');
            await clock.sleep(10000);
            assert.equal(board.heard[1], heard);
        });
    }
});

describe('the form', () => {
    // What differs from the board is the board's rules' to say: a value it holds out of range
    // counts, as it would for roipvoxctl.
    test('a read keeps what a profile or the user set, and marks where the board differs', async () => {
        const { exchange } = rig({ announce: `${section}1112003000010\r\n` });
        await exchange.read(port);
        const read = exchange.board;
        const form = new Form(rules.board, (values) => rules.exchange.changed(values));
        form.setAll({ sensitivity: 14, release_ms: null, callsign: 'PY2ABC' });
        form.set('debug', false); // what the board holds: no longer an edit once read
        form.takeBoard(read);
        assert.equal(form.values.sensitivity, 14);
        assert.equal(form.values.release_ms, 1200);
        assert.equal(form.values.beacon, null);
        assert.equal(form.values.callsign, 'PY2ABC');
        assert.deepEqual(form.edits(read), ['sensitivity', 'callsign']);
        form.revert(read);
        assert.deepEqual(form.values, read.values);
        assert.deepEqual(form.edits(read), []);
    });

    test('a value the board holds out of range is an edit, even where the page shows the same', async () => {
        const { exchange } = rig({ announce: `${section}3012003000010\r\nCW=0      0\r\n` });
        await exchange.read(port);
        const read = exchange.board;
        assert.deepEqual(read.limited.map((l) => l.key), ['sensitivity']);
        const form = new Form(rules.board, (values) => rules.exchange.changed(values));
        form.set('sensitivity', 25); // what the page shows for it
        form.takeBoard(read);
        assert.deepEqual(form.edits(read), ['sensitivity']);
    });
});
