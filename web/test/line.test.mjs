// The page's line over Web Serial, under Node: the shipped line.ts against a stand-in port built
// from the same web streams a browser's port hands out.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { loadSource } from './support/source.mjs';

let Line;
before(async () => ({ Line } = await loadSource()));

const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const text = (data) => String.fromCharCode(...data);

// As a browser's port: one readable and one writable per open, a fault errors the readable and,
// unless it is one a port recovers from, leaves none; close() fails while a stream is locked.
class StandInPort extends EventTarget {
    constructor({ queued = '', onSignals = '' } = {}) {
        super();
        this.queued = queued; // in the port's buffer before the open
        this.onSignals = onSignals; // what a quick board says the moment DTR rises
        this.readable = null;
        this.writable = null;
        this.closed = 0;
    }
    async open() {
        this.newReadable();
        this.writable = new WritableStream({ write: () => {} });
        if (this.queued)
            this.push(this.queued);
    }
    newReadable() {
        this.readable = new ReadableStream({ start: (controller) => (this.controller = controller) });
    }
    async setSignals(signals) {
        if (signals.dataTerminalReady && this.onSignals)
            this.push(this.onSignals);
    }
    async close() {
        if (this.readable?.locked || this.writable?.locked)
            throw new TypeError('Cannot close a port with locked streams.');
        this.readable = this.writable = null;
        ++this.closed;
    }
    push(data) {
        this.controller.enqueue(bytes(data));
    }
    fail(name, recoverable) {
        this.controller.error(new DOMException('a fault on the line', name));
        if (recoverable)
            this.newReadable();
        else
            this.readable = this.writable = null;
    }
}

// Resolves once the line has data; a stand-in has no event loop of its own to wait on.
function dataCame(line) {
    return new Promise((resolve) => line.onData(resolve));
}

describe('line', () => {
    test('bytes queued before the open are dropped; a board answering the raised DTR is heard', async () => {
        const port = new StandInPort({ queued: 'stale', onSignals: '\xC2\xA7answer' });
        const line = new Line(port, 8192);
        const came = dataCame(line);
        await line.open();
        await came;
        assert.equal(text(line.take()), '\xC2\xA7answer');
        await line.close();
        assert.equal(port.closed, 1);
    });

    const faults = [
        ['the device lost', 'NetworkError', false, true],
        ['a fault the port does not recover from', 'UnknownError', false, true],
        ['a framing error, after which the port offers a new stream', 'FramingError', true, false],
    ];
    for (const [name, error, recoverable, lost] of faults) {
        test(`${name}: ${lost ? 'the line is lost' : 'the line goes on'}`, async () => {
            const port = new StandInPort();
            const line = new Line(port, 8192);
            await line.open();
            port.fail(error, recoverable);
            if (lost) {
                await line.stopped;
                assert.ok(line.lost);
                await line.whenLost();
            } else {
                // Bytes on the new stream still arrive.
                const came = dataCame(line);
                await new Promise((resolve) => setTimeout(resolve, 0));
                while (port.readable && !port.readable.locked)
                    await new Promise((resolve) => setTimeout(resolve, 1));
                port.push('after');
                await came;
                assert.equal(text(line.take()), 'after');
                assert.ok(!line.lost);
            }
            await line.close();
        });
    }

    test('a page left while a read is pending lets go of the port without an error', async () => {
        const port = new StandInPort();
        const line = new Line(port, 8192);
        await line.open();
        line.releaseNow();
        await line.stopped; // rejects if the read loop throws
        assert.equal(port.closed, 1);
        assert.ok(!line.lost);
    });

    // As the board's rules keep them: an answer starts at the first byte, so those stay.
    test('what comes once as much as is kept waits is counted, not kept; the first bytes stay', async () => {
        const port = new StandInPort();
        const line = new Line(port, 5);
        await line.open();
        let came = dataCame(line);
        port.push('abc');
        await came;
        came = dataCame(line);
        port.push('defgh'); // reaches the bound: kept whole
        await came;
        port.push('ij');
        port.push('kl');
        while (line.dropped < 4) // the read loop takes them in turns of its own
            await new Promise((resolve) => setTimeout(resolve, 1));
        assert.equal(text(line.take()), 'abcdefgh');
        assert.equal(line.dropped, 4);
        await line.close();
    });

    test('a line closed by the page is not lost', async () => {
        const port = new StandInPort();
        const line = new Line(port, 8192);
        await line.open();
        await line.close();
        assert.ok(!line.lost);
        assert.equal(port.closed, 1);
    });
});
