// The page's exchanges with the board (read, write with its steps and the check, the monitor)
// and the one state they share. No DOM here: the view renders the state, and only this module
// changes it, so nothing moves behind an exchange's back while it awaits the line. A read and a
// write run as the board's rules in the module decide (their timeline, the acknowledgement, what
// was sent, what is refused, the check, a line that takes nothing); here they meet Web Serial.
import { Action, ExchangeReport, ExchangeState, Key, Limited, Rules, Sent, Unlisted, Values, Waiting, WriteStepName } from './rules';

// One open of the port, as an exchange needs it (line.ts over Web Serial; a stand-in in tests).
export interface Line {
    readonly lost: boolean;
    readonly openedAt: number; // by the clock's now()
    whenLost(): Promise<void>; // never rejects
    onData(listener: () => void): void;
    take(): Uint8Array;
    peek(): Uint8Array;
    write(bytes: Uint8Array): Promise<void>; // a failed write marks the line lost
    close(): Promise<void>; // never rejects
    releaseNow(): void;
}

export interface Clock {
    now(): number;
    sleep(ms: number): Promise<void>;
}

export type Doing = 'read' | 'write' | 'monitor';
export type { Sent, WriteStepName };

// What the page is doing. "lost" is idle after an exchange lost its line.
export type State =
    | { phase: 'idle' }
    | { phase: 'reading' }
    | { phase: 'writing'; step: WriteStepName; done: number; of: number } // waiting for this step
    | { phase: 'monitoring'; opening: boolean; stopping: boolean }
    | { phase: 'lost'; during: Doing };

// What the board holds, as it announced it on this port at the last read or check.
export interface Board<P> {
    port: P;
    values: Values;
    limited: Limited[];
    unlisted: Unlisted[];
}

export type Report<P> =
    | { kind: 'open-failed'; during: Doing; port: P }
    | { kind: 'lost-reading' }
    | { kind: 'lost-writing'; sent: Sent }
    | { kind: 'lost-monitoring' }
    | { kind: 'no-answer' }
    | { kind: 'malformed'; bytes: number }
    | { kind: 'read'; board: Board<P> }
    | { kind: 'not-read' }
    | { kind: 'unknown'; keys: Key[] }
    | { kind: 'refused'; problem: string }
    | { kind: 'nothing-changed' }
    | { kind: 'not-acknowledged' }
    | { kind: 'not-checked' }
    | { kind: 'not-kept'; keys: Key[]; wanted: Values; board: Board<P> }
    | { kind: 'written'; board: Board<P> };

export type ExchangeRules = Pick<Rules, 'board' | 'exchange' | 'lineEnds'>;

// A read or a write as it runs on the line: the module's exchange decides every step, this only
// carries them out and tells it what the line did.
interface Run<P> {
    doing: 'read' | 'write';
    port: P;
    wanted: Values | null;
    line: Line | null;
    closed: boolean; // the exchange let go of the line, or of the open it was waiting for
    leaving: boolean; // the page is being left: nothing is awaited any more
    writing: boolean; // a write the line has not taken yet
    deadline: number | null; // the time armed
    waiting: Waiting | null; // what that time stands for
    ended: () => void;
}

export class Exchange<P> {
    private current: State = { phase: 'idle' };
    private held: Board<P> | null = null;
    private line: Line | null = null;
    private run: Run<P> | null = null;
    // The last close, which the next open waits for: a port still closing does not open.
    private closing: Promise<void> = Promise.resolve();
    private monitorDecoder = new TextDecoder();
    private monitorCR = false;

    // Called after every change of the state or of the board, with what an exchange ended with.
    onChange: (report: Report<P> | null) => void = () => {};
    // The monitor's text, decoded, each line ending in "\n".
    onMonitorText: (text: string) => void = () => {};

    constructor(private readonly rules: ExchangeRules, private readonly open: (port: P) => Promise<Line>,
                private readonly clock: Clock) {
        rules.exchange.reset();
    }

    get state(): State {
        return this.current;
    }

    get board(): Board<P> | null {
        return this.held;
    }

    get idle(): boolean {
        return this.current.phase === 'idle' || this.current.phase === 'lost';
    }

    get writing(): boolean {
        return this.current.phase === 'writing';
    }

    // The port changed or went away: what was read there says nothing about the next one.
    forget(): void {
        if (!this.held || this.current.phase === 'reading' || this.current.phase === 'writing')
            return;
        this.held = null;
        this.onChange(null);
    }

    // For a page being left: whatever runs is stopped at once, as the exchange obeys such a stop,
    // and the port let go without awaiting anything, since the page may be gone before a promise
    // settles.
    releaseNow(): void {
        const run = this.run;
        if (run) {
            run.leaving = true;
            this.follow(run, this.rules.exchange.stop(this.clock.now(), true));
        }
        this.line?.releaseNow();
    }

    // The browser says the port went away. A read or write on it ends as lost, even between two
    // opens (the pause before a write's check), when no line of it is there to say so.
    portGone(port: P): void {
        if (this.run && this.run.port === port)
            this.follow(this.run, this.rules.exchange.lineLost(this.clock.now()));
    }

    async read(port: P): Promise<void> {
        if (!this.idle)
            return;
        this.held = null;
        this.set({ phase: 'reading' });
        const ended = this.start({ doing: 'read', port, wanted: null });
        this.follow(this.run!, this.rules.exchange.startRead(this.clock.now(), this.rules.board.readWaitMs));
        await ended;
    }

    // Everything is checked before the line opens: a write that cannot finish never starts.
    async write(port: P, wanted: Values, force: boolean): Promise<void> {
        if (!this.idle)
            return;
        const before = this.held;
        if (!before || before.port !== port)
            return this.say({ kind: 'not-read' });
        if (!force && this.rules.exchange.changed(wanted).length === 0)
            return this.say({ kind: 'nothing-changed' });
        const started = this.rules.exchange.startWrite(this.clock.now(), wanted, true);
        const refused = started.report;
        if (refused)
            return this.say(refused.unknown.length ? { kind: 'unknown', keys: refused.unknown }
                : { kind: 'refused', problem: refused.problem ?? '' });
        this.held = null; // from here on the board may hold anything until it is read again
        const ended = this.start({ doing: 'write', port, wanted });
        this.follow(this.run!, started);
        await ended;
    }

    private start(what: Pick<Run<P>, 'doing' | 'port' | 'wanted'>): Promise<void> {
        return new Promise((ended) => {
            this.run = { ...what, line: null, closed: false, leaving: false, writing: false, deadline: null, waiting: null,
                ended };
        });
    }

    // Does what the exchange asks, and shows where it stands.
    private follow(run: Run<P>, state: ExchangeState): void {
        if (this.run !== run)
            return;
        for (const action of state.actions)
            this.act(run, action);
        if (!state.running)
            return void this.end(run, state.report!);
        const shown = this.current;
        if (state.step && (shown.phase !== 'writing' || shown.step !== state.step))
            this.set({ phase: 'writing', step: state.step, done: state.done, of: state.of });
        run.waiting = state.waiting;
        if (state.deadline !== null && state.deadline !== run.deadline)
            this.arm(run, state.deadline);
    }

    private act(run: Run<P>, action: Action): void {
        switch (action.kind) {
        case 'open':
            run.closed = false;
            void this.openFor(run);
            return;
        case 'discard':
            run.line?.take();
            return;
        case 'write':
            return this.writeFor(run, new TextEncoder().encode(action.bytes));
        case 'close': {
            const line = run.line;
            run.line = null;
            run.closed = true;
            if (!line)
                return; // an open still pending is let go when it ends
            // A line that is gone, or still busy with bytes it never took, is not awaited again, nor
            // any line of a page being left.
            if (line.lost || run.writing || run.leaving)
                return this.letGo(line);
            this.closing = this.closeLine(line);
        }
        }
    }

    private async openFor(run: Run<P>): Promise<void> {
        await this.closing;
        let line: Line;
        try {
            line = await this.open(run.port);
        } catch {
            if (!run.closed)
                this.follow(run, this.rules.exchange.openFailed(this.clock.now()));
            return;
        }
        // Should it open after the exchange gave up on it, nobody is there to use it.
        if (run.closed || this.run !== run)
            return line.releaseNow();
        run.line = line;
        this.line = line;
        const current = () => this.run === run && run.line === line;
        line.onData(() => {
            if (current())
                this.follow(run, this.rules.exchange.received(this.clock.now(), line.take()));
        });
        void line.whenLost().then(() => {
            if (current())
                this.follow(run, this.rules.exchange.lineLost(this.clock.now()));
        });
        // The board counts from the open itself, not from when the page got to hear of it.
        this.follow(run, this.rules.exchange.opened(line.openedAt));
        const early = line.take();
        if (early.length && current())
            this.follow(run, this.rules.exchange.received(this.clock.now(), early));
    }

    private writeFor(run: Run<P>, bytes: Uint8Array): void {
        const line = run.line;
        if (!line)
            return;
        run.writing = true;
        void line.write(bytes).then(() => {
            run.writing = false;
            if (this.run === run && run.line === line)
                this.follow(run, this.rules.exchange.written(this.clock.now(), !line.lost));
        });
    }

    // The time the exchange waits for. Where it judges what came (an acknowledgement, an
    // announcement), one more turn first lets bytes that came in time arrive; elsewhere nothing
    // stands between the time and the step, which the board expects on time. Whether the time
    // has come is the exchange's to say: a timer it finds early is set again by follow().
    private arm(run: Run<P>, deadline: number): void {
        run.deadline = deadline;
        const armed = () => this.run === run && run.deadline === deadline;
        void this.clock.sleep(deadline - this.clock.now()).then(async () => {
            if (!armed())
                return;
            if (run.waiting === 'acknowledgement' || run.waiting === 'announcement' || run.waiting === 'check') {
                await this.lastLook();
                if (!armed())
                    return;
            }
            run.deadline = null;
            this.follow(run, this.rules.exchange.timeReached(this.clock.now()));
        });
    }

    private async end(run: Run<P>, report: ExchangeReport): Promise<void> {
        this.run = null;
        if (this.line === run.line)
            this.line = null;
        await this.closing;
        const board = report.reading ? { port: run.port, ...report.reading } : null;
        switch (report.outcome) {
        case 'stopped':
            this.set({ phase: 'idle' });
            break;
        case 'openFailed':
            if (report.checking)
                this.set({ phase: 'idle' }, { kind: 'not-checked' });
            else
                this.set({ phase: 'idle' }, { kind: 'open-failed', during: run.doing, port: run.port });
            break;
        case 'lost':
        case 'closed':
            this.set({ phase: 'lost', during: run.doing },
                run.doing === 'read' ? { kind: 'lost-reading' } : { kind: 'lost-writing', sent: report.sent });
            break;
        case 'noAnswer':
        case 'malformed':
            if (run.doing === 'write')
                this.set({ phase: 'idle' }, { kind: 'not-checked' });
            else if (report.outcome === 'noAnswer')
                this.set({ phase: 'idle' }, { kind: 'no-answer' });
            else
                this.set({ phase: 'idle' }, { kind: 'malformed', bytes: report.receivedBytes });
            break;
        case 'notAcknowledged':
            this.set({ phase: 'idle' }, { kind: 'not-acknowledged' });
            break;
        case 'read':
        case 'written':
        case 'notKept':
            this.held = board;
            if (report.outcome === 'read')
                this.set({ phase: 'idle' }, { kind: 'read', board: board! });
            else if (report.outcome === 'written')
                this.set({ phase: 'idle' }, { kind: 'written', board: board! });
            else
                this.set({ phase: 'idle' }, { kind: 'not-kept', keys: report.notKept, wanted: run.wanted!, board: board! });
            break;
        case 'refused':
            break;
        }
        run.ended();
    }

    // A press while the monitor's open is pending stops it as soon as the open is over.
    async toggleMonitor(port: P): Promise<void> {
        const state = this.current;
        if (state.phase === 'monitoring') {
            if (!state.stopping)
                await this.stopMonitor();
            return;
        }
        if (!this.idle)
            return;
        this.set({ phase: 'monitoring', opening: true, stopping: false });
        const line = await this.openLine(port);
        if (line === 'failed')
            return this.set({ phase: 'idle' }, { kind: 'open-failed', during: 'monitor', port });
        if (line === 'stalled')
            return this.set({ phase: 'lost', during: 'monitor' }, { kind: 'lost-monitoring' });
        if (this.stopAsked()) {
            await this.closeLine(line);
            return this.set({ phase: 'idle' });
        }
        this.monitorDecoder = new TextDecoder();
        this.monitorCR = false;
        line.onData(() => {
            if (this.line === line)
                this.monitorBytes(line.take());
        });
        void line.whenLost().then(() => this.monitorLost(line));
        this.set({ phase: 'monitoring', opening: false, stopping: false });
    }

    private stopAsked(): boolean {
        return this.current.phase === 'monitoring' && this.current.stopping;
    }

    private async stopMonitor(): Promise<void> {
        const state = this.current;
        if (state.phase !== 'monitoring')
            return;
        this.set({ ...state, stopping: true });
        if (state.opening)
            return; // the open ends it
        const line = this.line;
        if (line)
            await this.closeLine(line);
        this.set({ phase: 'idle' });
    }

    private async monitorLost(line: Line): Promise<void> {
        const state = this.current;
        if (this.line !== line || state.phase !== 'monitoring' || state.stopping)
            return;
        this.set({ ...state, stopping: true });
        await this.closeLine(line);
        this.set({ phase: 'lost', during: 'monitor' }, { kind: 'lost-monitoring' });
    }

    private monitorBytes(bytes: Uint8Array): void {
        const ended = this.rules.lineEnds(bytes, this.monitorCR);
        this.monitorCR = ended.carriedCR;
        const text = this.monitorDecoder.decode(ended.bytes, { stream: true });
        if (text)
            this.onMonitorText(text);
    }

    // Time is up, but a page kept busy may not have looked at bytes that came in time: one more
    // turn lets what is already waiting arrive before the answer is judged.
    private lastLook(): Promise<void> {
        return this.clock.sleep(0);
    }

    // Whether the line was done with this in its time. What it threw counts as done: a line
    // that fails says so itself.
    private async within(work: Promise<unknown>): Promise<boolean> {
        let done = false;
        const ended = work.then(() => (done = true), () => (done = true));
        await Promise.race([ended, this.clock.sleep(this.rules.board.stalledLineMs)]);
        return done;
    }

    private async openLine(port: P): Promise<Line | 'failed' | 'stalled'> {
        const opened: { line?: Line; failed?: boolean } = {};
        const opening = this.open(port);
        const ended = opening.then((line) => (opened.line = line), () => (opened.failed = true));
        await Promise.race([ended, this.clock.sleep(this.rules.board.stalledLineMs)]);
        if (opened.failed)
            return 'failed';
        if (!opened.line) {
            // Should it open after all, nobody is there to use it.
            void opening.then((late) => late.releaseNow(), () => {});
            return 'stalled';
        }
        this.line = opened.line;
        return opened.line;
    }

    private async closeLine(line: Line): Promise<void> {
        if (!(await this.within(line.close())))
            line.releaseNow();
        if (this.line === line)
            this.line = null;
    }

    // A line that stalled: nothing on it is awaited again, and the port is free for the next open.
    private letGo(line: Line): void {
        line.releaseNow();
        if (this.line === line)
            this.line = null;
    }

    private say(report: Report<P>): void {
        this.onChange(report);
    }

    private set(state: State, report: Report<P> | null = null): void {
        this.current = state;
        this.onChange(report);
    }
}
