// The page's exchanges with the board (read, write with its steps and the check, the monitor)
// and the one state they share. No DOM here: the view renders the state, and only this module
// changes it, so nothing moves behind an exchange's back while it awaits the line.
import { Key, Limited, Rules, Values, keys } from './rules';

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
export type WriteStepName = 'wakeUp' | 'settings' | 'acknowledgement' | 'stored' | 'verify';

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
    announcedInterval: number | null;
}

// How far a write got: nothing of the settings, the settings without the beacon, or both.
export type Sent = 'nothing' | 'settings' | 'everything';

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

export type ExchangeRules = Pick<Rules, 'board' | 'decode' | 'isAcknowledgement' | 'encodeSettings' |
    'encodeBeacon' | 'lineEnds'>;

// Keys whose wanted value is not what the board holds; one it announced out of range never is.
export function changedKeys(board: { values: Values; limited: Limited[] }, wanted: Values): Key[] {
    return keys.filter((key) => board.values[key] !== wanted[key] || board.limited.some((l) => l.key === key));
}

type ReadOutcome<P> =
    | { kind: 'open-failed' }
    | { kind: 'stalled' }
    | { kind: 'lost' }
    | { kind: 'none' }
    | { kind: 'malformed'; bytes: number }
    | { kind: 'ok'; board: Board<P> };

export class Exchange<P> {
    private current: State = { phase: 'idle' };
    private held: Board<P> | null = null;
    private line: Line | null = null;
    private monitorDecoder = new TextDecoder();
    private monitorCR = false;

    // Called after every change of the state or of the board, with what an exchange ended with.
    onChange: (report: Report<P> | null) => void = () => {};
    // The monitor's text, decoded, each line ending in "\n".
    onMonitorText: (text: string) => void = () => {};

    constructor(private readonly rules: ExchangeRules, private readonly open: (port: P) => Promise<Line>,
                private readonly clock: Clock) {}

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

    // For a page being left: the port is let go at once, whatever runs.
    releaseNow(): void {
        this.line?.releaseNow();
    }

    async read(port: P): Promise<void> {
        if (!this.idle)
            return;
        this.held = null;
        this.set({ phase: 'reading' });
        const outcome = await this.readBoard(port);
        switch (outcome.kind) {
        case 'open-failed':
            return this.set({ phase: 'idle' }, { kind: 'open-failed', during: 'read', port });
        case 'stalled':
        case 'lost':
            return this.set({ phase: 'lost', during: 'read' }, { kind: 'lost-reading' });
        case 'none':
            return this.set({ phase: 'idle' }, { kind: 'no-answer' });
        case 'malformed':
            return this.set({ phase: 'idle' }, { kind: 'malformed', bytes: outcome.bytes });
        case 'ok':
            this.held = outcome.board;
            return this.set({ phase: 'idle' }, { kind: 'read', board: outcome.board });
        }
    }

    // Everything is checked before the line opens: a write that cannot finish never starts.
    async write(port: P, wanted: Values, force: boolean): Promise<void> {
        if (!this.idle)
            return;
        const before = this.held;
        if (!before || before.port !== port)
            return this.say({ kind: 'not-read' });
        const unknown = keys.filter((key) => wanted[key] === null);
        if (unknown.length)
            return this.say({ kind: 'unknown', keys: unknown });
        const settingsText = this.rules.encodeSettings(wanted);
        if ('problem' in settingsText)
            return this.say({ kind: 'refused', problem: settingsText.problem });
        const beaconText = this.rules.encodeBeacon(wanted);
        if ('problem' in beaconText)
            return this.say({ kind: 'refused', problem: beaconText.problem });
        if (!force && changedKeys(before, wanted).length === 0)
            return this.say({ kind: 'nothing-changed' });

        const steps = this.rules.board.writeSteps;
        const of = steps.length + 1;
        this.held = null; // from here on the board may hold anything until it is read again
        this.set({ phase: 'writing', step: steps[0].step, done: 0, of });
        const line = await this.openLine(port);
        if (line === 'failed')
            return this.set({ phase: 'idle' }, { kind: 'open-failed', during: 'write', port });
        if (line === 'stalled')
            return this.set({ phase: 'lost', during: 'write' }, { kind: 'lost-writing', sent: 'nothing' });
        let sent: Sent = 'nothing';
        let stalled = false;
        let acknowledged = false;
        // Each step waits its delay from the step before it, the first from the open: a late
        // step makes the rest late, never closer together than the board needs.
        let from = line.openedAt;
        for (const [index, { step, afterMs }] of steps.entries()) {
            await Promise.race([this.clock.sleep(from + afterMs - this.clock.now()), line.whenLost()]);
            if (line.lost)
                break;
            // Bytes the line did not take in time may still have gone out: counted as sent.
            if (step === 'wakeUp') {
                stalled = !(await this.within(line.write(new TextEncoder().encode(this.rules.board.wakeUp))));
                line.take(); // the board's announcement: it is not an answer to us
            } else if (step === 'settings') {
                sent = 'settings';
                stalled = !(await this.within(line.write(settingsText.bytes)));
            } else if (step === 'acknowledgement') {
                await this.lastLook();
                acknowledged = this.rules.isAcknowledgement(line.take());
                if (!acknowledged)
                    break;
                sent = 'everything';
                stalled = !(await this.within(line.write(beaconText.bytes)));
            }
            if (line.lost || stalled)
                break;
            from = this.clock.now();
            const next = steps[index + 1];
            this.set({ phase: 'writing', step: next ? next.step : 'verify', done: index + 1, of });
        }
        const lost = line.lost || stalled;
        if (stalled)
            this.letGo(line);
        else
            await this.closeLine(line);
        if (lost)
            return this.set({ phase: 'lost', during: 'write' }, { kind: 'lost-writing', sent });
        if (!acknowledged)
            return this.set({ phase: 'idle' }, { kind: 'not-acknowledged' });

        await this.clock.sleep(this.rules.board.pauseBetweenExchangesMs);
        const check = await this.readBoard(port);
        if (check.kind === 'lost' || check.kind === 'stalled')
            return this.set({ phase: 'lost', during: 'write' }, { kind: 'lost-writing', sent });
        if (check.kind !== 'ok')
            return this.set({ phase: 'idle' }, { kind: 'not-checked' });
        this.held = check.board;
        const notKept = changedKeys(check.board, wanted);
        if (notKept.length)
            return this.set({ phase: 'idle' }, { kind: 'not-kept', keys: notKept, wanted, board: check.board });
        this.set({ phase: 'idle' }, { kind: 'written', board: check.board });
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

    // The board announces itself on the open; the read ends once all of it came, or at its wait.
    private async readBoard(port: P): Promise<ReadOutcome<P>> {
        const line = await this.openLine(port);
        if (line === 'failed')
            return { kind: 'open-failed' };
        if (line === 'stalled')
            return { kind: 'stalled' };
        let complete = () => {};
        const completed = new Promise<void>((resolve) => (complete = resolve));
        const check = () => {
            if (this.rules.decode(line.peek()).complete)
                complete();
        };
        line.onData(check);
        check();
        const waitMs = line.openedAt + this.rules.board.readWaitMs - this.clock.now();
        await Promise.race([this.clock.sleep(waitMs), completed, line.whenLost()]);
        if (!line.lost && !this.rules.decode(line.peek()).complete)
            await this.lastLook();
        const received = line.take();
        const lost = line.lost;
        await this.closeLine(line);
        if (lost)
            return { kind: 'lost' };
        const decoded = this.rules.decode(received);
        if (!decoded.announcement)
            return { kind: 'none' };
        if (!decoded.values)
            return { kind: 'malformed', bytes: received.length };
        return {
            kind: 'ok',
            board: { port, values: decoded.values, limited: decoded.limited, announcedInterval: decoded.announcedInterval },
        };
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
