// One open of the board's serial port, in the Qt serial layer's habits: 9600 8N1, DTR and RTS
// raised, and whatever arrived before that thrown away. One reader and one writer per open;
// both locks are released before close(), or close() fails and the port stays held.

export class LineLost extends Error {
    constructor() {
        super('line lost');
    }
}

export class Line {
    private chunks: Uint8Array[] = [];
    private size = 0;
    private reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
    private writer: WritableStreamDefaultWriter<Uint8Array> | null = null;
    private reading: Promise<void> = Promise.resolve();
    private closing = false;
    private lostFlag = false;
    private lostListeners: (() => void)[] = [];
    private dataListeners: (() => void)[] = [];

    // The adapter pulled out: the browser tells the port itself, and the event bubbles on.
    private readonly onDisconnect = () => this.markLost();

    // Received bytes wait to be taken up to this many (and the chunk that reached it), as the board's
    // rules keep them: the first ones, since an answer starts there; what comes on top of them is
    // counted, not kept. Whoever listens takes them as they come, so only a page that stopped
    // taking them ever reaches the bound.
    constructor(readonly port: SerialPort, private readonly keep: number) {}

    // Bytes that came while as many as are kept were waiting.
    dropped = 0;

    get lost(): boolean {
        return this.lostFlag;
    }

    // Resolves when the line is lost; never rejects.
    whenLost(): Promise<void> {
        return new Promise((resolve) => (this.lostFlag ? resolve() : this.lostListeners.push(resolve)));
    }

    onData(listener: () => void): void {
        this.dataListeners.push(listener);
    }

    // When the line was open: the board counts its timeline from the open. Counted from when the
    // promise settled, a step may come late by however long the answer took, never early; from
    // when we were done setting the line up, every step would come later still.
    openedAt = 0;

    async open(): Promise<void> {
        await this.port.open({ baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', flowControl: 'none' });
        this.openedAt = performance.now();
        this.port.addEventListener('disconnect', this.onDisconnect);
        this.reading = this.readLoop();
        if (this.port.writable)
            this.writer = this.port.writable.getWriter();
        // Chunks already queued are from before the open: let them reach the buffer and drop them
        // before the modem lines rise, since a quick board answers those at once.
        await new Promise((resolve) => setTimeout(resolve, 0));
        this.take();
        try {
            await this.port.setSignals({ dataTerminalReady: true, requestToSend: true });
        } catch {
            // Some adapters have no modem lines; the board does not need them to talk.
        }
    }

    // Everything received and not taken yet.
    take(): Uint8Array {
        const all = new Uint8Array(this.size);
        let at = 0;
        for (const chunk of this.chunks) {
            all.set(chunk, at);
            at += chunk.length;
        }
        this.chunks = [];
        this.size = 0;
        return all;
    }

    // Received bytes without taking them.
    peek(): Uint8Array {
        const all = this.take();
        if (all.length) {
            this.chunks = [all];
            this.size = all.length;
        }
        return all;
    }

    async write(bytes: Uint8Array): Promise<void> {
        if (!this.writer || this.lostFlag)
            return;
        try {
            await this.writer.write(bytes);
        } catch {
            this.markLost();
        }
    }

    markLost(): void {
        if (this.lostFlag || this.closing)
            return;
        this.lostFlag = true;
        this.lostListeners.splice(0).forEach((listener) => listener());
    }

    async close(): Promise<void> {
        this.closing = true;
        this.port.removeEventListener('disconnect', this.onDisconnect);
        try {
            await this.reader?.cancel();
        } catch {
            // A lost port's reader is already done.
        }
        await this.reading;
        if (this.writer) {
            try {
                await this.writer.close();
            } catch {
                // Nothing left to flush on a lost port.
            }
            this.writer.releaseLock();
            this.writer = null;
        }
        try {
            await this.port.close();
        } catch {
            // Closed already (the device went away).
        }
    }

    // For a page being left: no awaiting, since the page may be gone before a promise settles.
    // Releasing the locks rejects what is pending, so close() can start at once.
    releaseNow(): void {
        this.closing = true;
        try {
            this.reader?.releaseLock();
            this.writer?.releaseLock();
        } catch {
            // Released already.
        }
        this.writer = null;
        this.port.close().catch(() => {});
    }

    // Resolves once the read loop is over; never rejects.
    get stopped(): Promise<void> {
        return this.reading;
    }

    private async readLoop(): Promise<void> {
        // A readable may end after a recoverable fault (a parity or buffer overrun error) and
        // come back as a new stream; a lost device, or any other fault, leaves none.
        while (this.port.readable && !this.closing && !this.lostFlag) {
            const reader = this.port.readable.getReader();
            this.reader = reader;
            try {
                for (;;) {
                    const { value, done } = await reader.read();
                    if (done)
                        break;
                    if (value && value.length)
                        this.keepChunk(value);
                }
            } catch (error) {
                if ((error as DOMException)?.name === 'NetworkError')
                    this.markLost();
                else if (!this.closing) // give the port a moment to offer a new stream
                    await new Promise((resolve) => setTimeout(resolve, 10));
            } finally {
                // Released already when the page is being left.
                reader.releaseLock();
                if (this.reader === reader)
                    this.reader = null;
            }
        }
        this.markLost(); // nothing more can come: unless we closed it, the line is gone
    }

    private keepChunk(chunk: Uint8Array): void {
        if (this.size >= this.keep) {
            this.dropped += chunk.length;
            return;
        }
        this.chunks.push(chunk);
        this.size += chunk.length;
        this.dataListeners.forEach((listener) => listener());
    }
}
