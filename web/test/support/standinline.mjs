// What the page tests' stand-in lines share: bytes that come and are taken, listeners for data and
// for the line going away. A test's own line adds how it writes and closes.
const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

export class StandInLineBase {
    constructor(clock) {
        this.clock = clock;
        this.openedAt = clock.now();
        this.chunks = [];
        this.lostFlag = false;
        this.closed = false;
        this.lostListeners = [];
        this.dataListeners = [];
    }
    get lost() {
        return this.lostFlag;
    }
    whenLost() {
        return new Promise((resolve) => (this.lostFlag ? resolve() : this.lostListeners.push(resolve)));
    }
    onData(listener) {
        this.dataListeners.push(listener);
    }
    take() {
        const all = bytes(this.chunks.join(''));
        this.chunks = [];
        return all;
    }
    peek() {
        return bytes(this.chunks.join(''));
    }
    receive(chunk) {
        if (this.closed || this.lostFlag)
            return;
        this.chunks.push(chunk);
        this.dataListeners.forEach((listener) => listener());
    }
    lose() {
        if (this.closed || this.lostFlag)
            return;
        this.lostFlag = true;
        this.lostListeners.splice(0).forEach((listener) => listener());
    }
}
