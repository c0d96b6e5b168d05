// A stand-in for navigator.serial, injected into the page by the tests only. Its one port is
// bridged to the simulated board: opens, writes and closes go out through functions the test
// exposes; received bytes and a pulled cable come back through window.__serialFake.
((config) => {
    const grantedInfo = { usbVendorId: 0x1a86, usbProductId: 0x7523 };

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
            const answer = await window.__bridgeOpen();
            if (answer !== 'ok')
                throw new DOMException('Failed to open serial port.', 'NetworkError');
            this.readable = new ReadableStream({ start: (controller) => (this.controller = controller) });
            this.writable = new WritableStream({
                write: (chunk) => {
                    window.__serialFake.writes.push({ at: performance.now(), size: chunk.length });
                    return window.__bridgeWrite(Array.from(chunk));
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
            await window.__bridgeClose();
        }
        push(bytes) {
            try {
                this.controller?.enqueue(new Uint8Array(bytes));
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
