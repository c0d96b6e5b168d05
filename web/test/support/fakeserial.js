// A stand-in for navigator.serial, injected into the page by the tests only. Its one port is
// bridged to the simulated board over a WebSocket on 127.0.0.1: opens, writes and closes go out,
// received bytes and a pulled cable come back.
((config) => {
    const grantedInfo = { usbVendorId: 0x1a86, usbProductId: 0x7523 };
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
            port.push(fromHex(message.hex));
        else if (message.op === 'lost')
            port.lose();
        else
            waiting.shift()?.(message);
    });

    class FakePort extends EventTarget {
        constructor() {
            super();
            this.readable = null;
            this.writable = null;
            this.controller = null;
            this.signals = [];
        }
        getInfo() {
            return grantedInfo;
        }
        async open(options) {
            if (this.readable)
                throw new DOMException('The port is already open.', 'InvalidStateError');
            window.__serialFake.opens.push(options);
            const answer = await ask({ op: 'open' });
            if (answer.op !== 'opened')
                throw new DOMException('Failed to open serial port.', 'NetworkError');
            this.readable = new ReadableStream({ start: (controller) => (this.controller = controller) });
            this.writable = new WritableStream({
                write: (chunk) => {
                    window.__serialFake.writes.push({ at: performance.now(), size: chunk.length });
                    return tell({ op: 'write', hex: toHex(chunk) });
                },
            });
            window.__serialFake.openedAt = performance.now();
            window.__serialFake.writes = [];
        }
        async setSignals(signals) {
            this.signals.push(signals);
        }
        async close() {
            // As the real one: a locked stream makes close() fail and the port stays held.
            if (this.readable?.locked || this.writable?.locked)
                throw new TypeError('Cannot close a port with locked streams.');
            this.readable = null;
            this.writable = null;
            this.controller = null;
            await ask({ op: 'close' });
        }
        push(bytes) {
            try {
                this.controller?.enqueue(bytes);
            } catch {
                // Cancelled by the page: the bytes go nowhere, as on a real port.
            }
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
            this.dispatchEvent(new Event('disconnect'));
        }
    }

    const port = new FakePort();
    const serial = new EventTarget();
    serial.getPorts = async () => (config.granted ? [port] : []);
    serial.requestPort = async () => {
        if (config.cancelPicker)
            throw new DOMException('No port selected by the user.', 'NotFoundError');
        config.granted = true;
        return port;
    };
    // openedAt and writes: when the page had the line, and when it wrote, by the page's clock.
    window.__serialFake = { port, opens: [], openedAt: 0, writes: [], push: (bytes) => port.push(bytes), lose: () => port.lose() };
    Object.defineProperty(Navigator.prototype, 'serial', { get: () => serial, configurable: true });
})(__CONFIG__);
