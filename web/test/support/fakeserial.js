// A stand-in for navigator.serial, injected into the page by the tests only. Its first port is
// bridged to the simulated board over a WebSocket on 127.0.0.1: opens, writes and closes go out,
// received bytes and a pulled cable come back. Other ports (config.others) have nothing behind them.
((config) => {
    const toHex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    const fromHex = (hex) => new Uint8Array(hex.match(/../g)?.map((h) => parseInt(h, 16)) ?? []);

    // Answers come in the order asked.
    const socket = new WebSocket(config.bridge);
    const connected = new Promise((resolve) => socket.addEventListener('open', resolve, { once: true }));
    const waiting = [];
    const ask = async (message) => {
        await connected;
        const answer = new Promise((resolve) => waiting.push(resolve));
        socket.send(JSON.stringify(message));
        return answer;
    };
    const tell = async (message) => {
        await connected;
        socket.send(JSON.stringify(message));
    };
    socket.addEventListener('message', (event) => {
        const message = JSON.parse(event.data);
        if (message.op === 'data')
            port.fromBoard(fromHex(message.hex));
        else if (message.op === 'lost')
            port.lose();
        else
            waiting.shift()?.(message);
    });

    const serial = new EventTarget();
    // As the browser does: the port hears it first, then the event reaches navigator.serial with
    // the port as its target.
    const tellSerial = (port, type) => {
        port.dispatchEvent(new Event(type));
        const event = new Event(type);
        Object.defineProperty(event, 'target', { value: port });
        serial.dispatchEvent(event);
    };

    class FakePort extends EventTarget {
        constructor(info, bridged) {
            super();
            this.info = info;
            this.bridged = bridged;
            this.readable = null;
            this.writable = null;
            this.controller = null;
            this.signals = [];
            this.plugged = true;
            this.held = null;
        }
        getInfo() {
            return this.info;
        }
        async open(options) {
            if (this.readable)
                throw new DOMException('The port is already open.', 'InvalidStateError');
            window.__serialFake.opens.push(options);
            const answer = this.bridged && this.plugged ? await ask({ op: 'open' }) : { op: 'error' };
            if (answer.op !== 'opened')
                throw new DOMException('Failed to open serial port.', 'NetworkError');
            this.newReadable();
            this.writable = new WritableStream({
                write: (chunk) => {
                    window.__serialFake.writes.push({ at: performance.now(), size: chunk.length });
                    window.__serialFake.lines.at(-1).writes.push(performance.now());
                    return tell({ op: 'write', hex: toHex(chunk) });
                },
            });
            this.held = [];
            window.__serialFake.openedAt = performance.now();
            window.__serialFake.writes = [];
            window.__serialFake.lines.push({ openedAt: window.__serialFake.openedAt, writes: [], closedAt: null });
            if (config.stale)
                this.push(fromHex(config.stale));
        }
        newReadable() {
            this.readable = new ReadableStream({ start: (controller) => (this.controller = controller) });
        }
        async setSignals(signals) {
            this.signals.push(signals);
            if (signals.dataTerminalReady && this.held) {
                const held = this.held;
                this.held = null;
                held.forEach((bytes) => this.push(bytes));
            }
            if (signals.dataTerminalReady && config.signalsAnswer)
                this.push(fromHex(config.signalsAnswer));
        }
        async close() {
            // As the real one: a locked stream makes close() fail and the port stays held.
            if (this.readable?.locked || this.writable?.locked)
                throw new TypeError('Cannot close a port with locked streams.');
            this.readable = null;
            this.writable = null;
            this.controller = null;
            this.held = null;
            window.__serialFake.closedAt = performance.now();
            if (window.__serialFake.lines.length)
                window.__serialFake.lines.at(-1).closedAt = window.__serialFake.closedAt;
            if (this.bridged && this.plugged)
                await ask({ op: 'close' });
            const afterClose = window.__serialFake.afterClose;
            window.__serialFake.afterClose = null;
            afterClose?.();
        }
        // What the simulated board sends. On a real port the board's answer is at least its start-up
        // time behind the open; over the bridge, on a loaded machine, it can reach the page in the
        // same breath as the open's own answer, before the page has let the line's old bytes go. It
        // waits for the modem lines to rise, as a board that starts with them would.
        fromBoard(bytes) {
            if (this.held)
                this.held.push(bytes);
            else
                this.push(bytes);
        }
        push(bytes) {
            try {
                this.controller?.enqueue(bytes);
            } catch {
                // Cancelled by the page: the bytes go nowhere, as on a real port.
            }
        }
        // A fault on the line: a recoverable one (a framing or parity error) offers a new stream,
        // any other leaves none.
        fail(name, recoverable) {
            try {
                this.controller?.error(new DOMException('A fault on the line.', name));
            } catch {
                // Already closed.
            }
            if (recoverable)
                this.newReadable();
            else
                this.readable = this.writable = this.controller = null;
        }
        lose() {
            try {
                this.controller?.error(new DOMException('The device has been lost.', 'NetworkError'));
            } catch {
                // Already closed.
            }
            this.readable = null;
            this.writable = null;
            this.controller = null;
            if (!this.plugged)
                return;
            this.plugged = false;
            tellSerial(this, 'disconnect');
        }
        // Pulled out with the board still powered: the bridge lets go of the board's line as the
        // page would have, so that the adapter can come back to the same board.
        async unplug() {
            const open = this.readable !== null;
            this.lose();
            if (open)
                await ask({ op: 'close' });
        }
    }

    let port = new FakePort({ usbVendorId: 0x1a86, usbProductId: 0x7523 }, true);
    const others = Array.from({ length: config.others ?? 0 },
        (_, i) => new FakePort({ usbVendorId: 0x0403, usbProductId: 0x6001 + i }, false));
    const all = [...others, port];
    // The adapter plugged in again: the same port, or (fresh) a new one with the same USB ids, as a
    // browser may hand out after a replug.
    const plugBack = (fresh) => {
        if (fresh) {
            const old = port;
            port = new FakePort(old.info, true);
            old.bridged = false;
            all[all.indexOf(old)] = port;
        }
        port.plugged = true;
        tellSerial(port, 'connect');
    };
    serial.getPorts = async () => (config.granted ? all.filter((p) => p.plugged || config.keepLost) : []);
    serial.requestPort = async () => {
        if (config.cancelPicker)
            throw new DOMException('No port selected by the user.', 'NotFoundError');
        config.granted = true;
        return port;
    };
    // openedAt, closedAt and writes: when the page had the line, let it go, and wrote, by the page's
    // clock; lines: the same for every open. afterClose: called once, after the page's next close.
    window.__serialFake = {
        get port() {
            return port;
        },
        others, opens: [], openedAt: 0, closedAt: 0, writes: [], lines: [], push: (bytes) => port.push(bytes), lose: () => port.lose(),
        fail: (name, recoverable) => port.fail(name, recoverable), unplug: () => port.unplug(),
        plugBack: (fresh = false) => plugBack(fresh), afterClose: null,
    };
    Object.defineProperty(Navigator.prototype, 'serial', { get: () => serial, configurable: true });
})(__CONFIG__);
