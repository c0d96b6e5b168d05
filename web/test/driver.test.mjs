// The page's driver between the exchange and a scripted line, on a virtual clock, against the same
// table of a line's events as the window's and roipvoxctl's driver (tests/platform).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, test } from 'node:test';
import { VirtualClock } from './support/clock.mjs';
import { paths } from './support/harness.mjs';
import { StandInLineBase } from './support/standinline.mjs';
import { loadSource } from './support/source.mjs';

let Exchange, rules;
before(async () => {
    let Rules;
    ({ Exchange, Rules } = await loadSource());
    rules = await Rules.load();
});

const unescaped = (text) => text.replace(/\\x([0-9a-fA-F]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
const text = (data) => String.fromCharCode(...data);

// A line that does what it is told and logs it, and brings what the table says when it says so.
class ScriptedLine extends StandInLineBase {
    constructor(clock, log) {
        super(clock);
        this.log = log;
        this.pending = null; // the write the line has not taken yet
    }
    write(data) {
        if (this.closed || this.lostFlag)
            return Promise.resolve();
        this.log.push(`write"${text(data)}"@${this.clock.now()}`);
        return new Promise((resolve) => (this.pending = resolve));
    }
    close() {
        this.letGo();
        return Promise.resolve();
    }
    releaseNow() {
        this.letGo();
    }
    letGo() {
        if (this.closed)
            return;
        this.closed = true;
        this.log.push(`close@${this.clock.now()}`);
    }
    taken() {
        const pending = this.pending;
        this.pending = null;
        pending?.();
    }
}

const rows = readFileSync(paths.driverEvents, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'))
    .map((line) => line.split('\t'));
const port = { name: 'the board' };

for (const [name, events, expected] of rows) {
    test(name, async () => {
        const clock = new VirtualClock(rules.board.stalledLineMs);
        const log = [];
        let line = null;
        const exchange = new Exchange(rules, async (p) => {
            assert.equal(p, port);
            log.push(`open@${clock.now()}`);
            line = new ScriptedLine(clock, log);
            return line;
        }, clock);
        const act = {
            read: () => void exchange.read(port),
            write: () => void exchange.write(port, { ...exchange.board.values, sensitivity: 9 }, false),
            taken: () => line.taken(),
            lost: () => line.lose(),
            stopnow: () => exchange.releaseNow(),
        };
        // Each event at its time on the clock, before what the exchange waits for at that time.
        let at = 0;
        for (const event of events.split(' ')) {
            if (event.startsWith('wait='))
                at += Number(event.slice(5));
            else if (event.startsWith('rx='))
                clock.at(at, () => line.receive(unescaped(event.slice(3))));
            else if (act[event])
                clock.at(at, act[event]);
            else
                assert.fail(`an event nobody knows: ${event}`);
        }
        await clock.sleep(at);
        const report = rules.exchange.report();
        const ended = report ? `=> ${report.outcome} sent=${report.sent}` : 'running';
        assert.equal([...log, ended].join(' '), expected);
    });
}
