// The page's only way to the board's rules: protocol/ in WebAssembly. Nothing here knows a wire
// text, a range or a delay; bytes cross as bytes.
import createRules from 'rules-module';
import { jsonErrorPlace } from './jsonplace';

// A setting's key in a profile. Which there are, the board's rules say (BoardFacts.fields).
export type Key = string;

export type Value = number | boolean | string | null;
export type Values = Record<Key, Value>;

// One of the board's settings as protocol/ describes it.
export interface FieldRule {
    key: Key;
    kind: 'number' | 'tone' | 'flag' | 'choice' | 'text';
    piece: 'settings' | 'beacon';
    at: number; // where it travels in its piece, from 1
    width: number; // a text's most characters
    min: number; // a number's or a tone's range and step
    max: number;
    step: number;
    choices: (string | number)[]; // a choice's list, in the board's order
    unit: string;
    allowed: string;
}

// What the board accepts and needs, as protocol/ states it.
export interface BoardFacts {
    fields: FieldRule[];
    formatVersion: number;
    readWaitMs: number;
    keptBytes: number; // of what a board sends, at most this much is kept
    wakeUp: string;
    profileNotAnObject: string;
    defaults: Values; // the window's initial values
    pauseBetweenExchangesMs: number;
    stalledLineMs: number;
}

// In the order a person reads them, as the window shows them.
export function keysOf(board: Pick<BoardFacts, 'fields'>): Key[] {
    return board.fields.map((field) => field.key);
}

export interface Limited {
    key: Key;
    announced: number;
    shown: number;
}

// An index past a choice's list: the value has no name here.
export interface Unlisted {
    key: Key;
    announced: number;
}

export interface Decoded {
    announcement: boolean;
    complete: boolean;
    values: Values | null;
    limited: Limited[];
    unlisted: Unlisted[];
}

export type ProfileResult =
    | { values: Partial<Values> }
    | { problem: string }
    | { notJson: { line: number; column: number } };

// Wire bytes, or why the module refused to build them (naming the field).
export type Encoded = { bytes: Uint8Array } | { problem: string };

// One exchange with the board as the module runs it: what it asks for, and where it stands.
export type Waiting = 'nothing' | 'open' | 'announcement' | 'wakeUp' | 'settings' | 'acknowledgement' | 'stored'
    | 'lineTakes' | 'pause' | 'check';
export type WriteStepName = 'wakeUp' | 'settings' | 'acknowledgement' | 'stored' | 'verify';
export type Outcome = 'refused' | 'openFailed' | 'lost' | 'closed' | 'stopped' | 'noAnswer' | 'malformed' | 'read'
    | 'notAcknowledged' | 'written' | 'notKept';
// How far a write got: nothing of the settings, the settings without the beacon, or both.
export type Sent = 'nothing' | 'settings' | 'everything';

export interface Reading {
    values: Values;
    limited: Limited[];
    unlisted: Unlisted[];
}

export interface ExchangeReport {
    outcome: Outcome;
    sent: Sent;
    checking: boolean; // it ended in a write's check
    writeFinished: boolean; // everything went and the board stored the beacon
    endedWhile: Waiting; // what the exchange waited for when it ended
    receivedBytes: number;
    reading: Reading | null;
    unknown: Key[]; // refused: the values nobody knows
    problem: string | null; // refused: a value the board cannot take
    notKept: Key[];
}

// Write's bytes are the wire text as it stands: printable ASCII.
export type Action = { kind: 'open' } | { kind: 'discard' } | { kind: 'write'; bytes: string } | { kind: 'close' };

export interface ExchangeState {
    actions: Action[];
    running: boolean;
    waiting: Waiting;
    deadline: number | null; // when to say the time has come, by the clock the events were told by
    step: WriteStepName | null; // a write's step as people see it, done of of
    done: number;
    of: number;
    leftMs: number; // at most, by the board's timeline
    sent: Sent;
    finishing: boolean;
    report: ExchangeReport | null; // once it is over
}

// The module holds one exchange; every call tells it an event and returns what it asks for since.
export class ExchangeCore {
    constructor(private readonly rules: Rules, private readonly module: Awaited<ReturnType<typeof createRules>>) {}

    // hold: a read that got the board's values keeps its line, for release() or a write.
    startRead(now: number, waitMs: number, hold = false): ExchangeState {
        this.module._rv_exchange_start_read(now, waitMs, hold ? 1 : 0);
        return this.state();
    }

    // A new exchange: nothing held, no close to pause after.
    reset(): void {
        this.module._rv_exchange_reset();
    }

    release(now: number): ExchangeState {
        this.module._rv_exchange_release(now);
        return this.state();
    }

    // The page closed the line itself.
    closed(now: number): ExchangeState {
        this.module._rv_exchange_closed(now);
        return this.state();
    }

    // check: read the board again afterwards and compare.
    startWrite(now: number, wanted: Values, check: boolean): ExchangeState {
        this.rules.stage(wanted);
        this.module._rv_exchange_start_write(now, check ? 1 : 0);
        return this.state();
    }

    opened(now: number): ExchangeState {
        this.module._rv_exchange_opened(now);
        return this.state();
    }

    openFailed(now: number): ExchangeState {
        this.module._rv_exchange_open_failed(now);
        return this.state();
    }

    // complete: the line took every byte of the last write.
    written(now: number, complete: boolean): ExchangeState {
        this.module._rv_exchange_written(now, complete ? 1 : 0);
        return this.state();
    }

    received(now: number, bytes: Uint8Array): ExchangeState {
        this.rules.withBytes([bytes], (p) => this.module._rv_exchange_received(now, p[0], bytes.length));
        return this.state();
    }

    lineLost(now: number): ExchangeState {
        this.module._rv_exchange_line_lost(now);
        return this.state();
    }

    // atOnce: whatever was sent; otherwise a write whose settings went finishes first.
    stop(now: number, atOnce: boolean): ExchangeState {
        this.module._rv_exchange_stop(now, atOnce ? 1 : 0);
        return this.state();
    }

    timeReached(now: number): ExchangeState {
        this.module._rv_exchange_time_reached(now);
        return this.state();
    }

    // How the last exchange ended; null while one runs.
    report(): ExchangeReport | null {
        return this.state().report;
    }

    // The keys of wanted that the board, as last read or checked, does not hold as shown.
    changed(wanted: Values): Key[] {
        this.rules.stage(wanted);
        this.module._rv_exchange_changed();
        return JSON.parse(this.rules.resultText());
    }

    private state(): ExchangeState {
        this.module._rv_exchange_state();
        return JSON.parse(this.rules.resultText());
    }
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class Rules {
    readonly board: BoardFacts;
    readonly exchange: ExchangeCore;

    private constructor(private readonly module: Awaited<ReturnType<typeof createRules>>) {
        module._rv_rules();
        this.board = JSON.parse(this.resultText());
        this.exchange = new ExchangeCore(this, module);
    }

    static async load(): Promise<Rules> {
        return new Rules(await createRules());
    }

    decode(received: Uint8Array): Decoded {
        this.withBytes([received], (p) => this.module._rv_decode(p[0], received.length));
        return JSON.parse(this.resultText());
    }

    isAcknowledgement(reply: Uint8Array): boolean {
        return this.withBytes([reply], (p) => this.module._rv_is_acknowledgement(p[0], reply.length)) !== 0;
    }

    // A piece's wire text, or why the board cannot take one of its values.
    encode(piece: FieldRule['piece'], v: Values): Encoded {
        this.stage(v);
        return this.encoded(this.module._rv_encode(piece === 'settings' ? 0 : 1));
    }

    // Received bytes with CR LF and a lone CR turned into LF. carriedCR: the chunk before ended in
    // CR, so an LF first in this one is the rest of that line end.
    lineEnds(bytes: Uint8Array, carriedCR: boolean): { bytes: Uint8Array; carriedCR: boolean } {
        const endsInCR = this.withBytes([bytes], (p) => this.module._rv_line_ends(p[0], bytes.length, carriedCR ? 1 : 0));
        return { bytes: this.resultBytes(), carriedCR: endsInCR !== 0 };
    }

    boardCallsign(text: string): string {
        const bytes = encoder.encode(text);
        this.withBytes([bytes], (p) => this.module._rv_board_callsign(p[0], bytes.length));
        return this.resultText();
    }

    // A profile file's text: the values it sets (null and missing keys leave the board's), or
    // what is wrong with it, in the same words as roipvoxctl.
    checkProfile(text: string): ProfileResult {
        let parsed: unknown;
        try {
            parsed = JSON.parse(text);
        } catch {
            return { notJson: jsonErrorPlace(text) };
        }
        if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed))
            return { problem: this.board.profileNotAnObject };
        const values: Partial<Values> = {};
        for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
            const checked = this.checkEntry(key, value);
            if (checked.problem !== null)
                return { problem: checked.problem };
            if (checked.key !== null)
                values[checked.key] = checked.value;
        }
        return { values };
    }

    // Why a value cannot be a field's, as a profile's would be refused; null if it can.
    checkValue(key: Key, value: Value): string | null {
        return this.checkEntry(key, value).problem;
    }

    private checkEntry(key: string, value: unknown): { problem: string | null; key: Key | null; value: Value } {
        const type = value === null ? 0 : typeof value === 'boolean' ? 1 : typeof value === 'number' ? 2
            : typeof value === 'string' ? 3 : 4;
        const keyBytes = encoder.encode(key);
        const textBytes = encoder.encode(typeof value === 'string' ? value : '');
        const jsonBytes = encoder.encode(JSON.stringify(value) ?? 'undefined');
        this.withBytes([keyBytes, textBytes, jsonBytes], (p) => this.module._rv_check_entry(
            p[0], keyBytes.length, type, value === true ? 1 : 0, typeof value === 'number' ? value : 0,
            p[1], textBytes.length, p[2], jsonBytes.length));
        return JSON.parse(this.resultText());
    }

    // The values handed to the module one by one, by their place in its field list, for the call
    // that follows; one that is null, or missing, is one nobody knows.
    stage(v: Partial<Values>): void {
        this.module._rv_values_clear();
        this.board.fields.forEach((field, index) => {
            const value = v[field.key];
            if (value === null || value === undefined)
                return;
            const text = encoder.encode(typeof value === 'string' ? value : '');
            this.withBytes([text], (p) => this.module._rv_value(index, typeof value === 'boolean' ? 1
                : typeof value === 'number' ? 2 : 3, value === true ? 1 : 0, typeof value === 'number' ? value : 0,
                p[0], text.length));
        });
    }

    private encoded(built: number): Encoded {
        return built ? { bytes: this.resultBytes() } : { problem: this.resultText() };
    }

    withBytes<T>(buffers: Uint8Array[], call: (pointers: number[]) => T): T {
        const pointers = buffers.map((bytes) => {
            const pointer = this.module._malloc(Math.max(bytes.length, 1));
            this.module.HEAPU8.set(bytes, pointer);
            return pointer;
        });
        try {
            return call(pointers);
        } finally {
            pointers.forEach((pointer) => this.module._free(pointer));
        }
    }

    private resultBytes(): Uint8Array {
        const start = this.module._rv_result_data();
        return this.module.HEAPU8.slice(start, start + this.module._rv_result_size());
    }

    resultText(): string {
        return decoder.decode(this.resultBytes());
    }
}
