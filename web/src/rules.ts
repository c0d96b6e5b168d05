// The page's only way to the board's rules: protocol/ in WebAssembly. Nothing here knows a wire
// text, a range or a delay; bytes cross as bytes.
import createRules from 'rules-module';
import { jsonErrorPlace } from './jsonplace';

export type Key =
    | 'sensitivity' | 'release_ms' | 'anti_loop_ms' | 'roger_beep' | 'roger_tone' | 'wave' | 'debug' | 'beacon'
    | 'callsign' | 'beacon_interval_min';

export type Value = number | boolean | string | null;
export type Values = Record<Key, Value>;

// In the order a person reads them, as the window shows them.
export const keys: readonly Key[] = [
    'sensitivity', 'release_ms', 'anti_loop_ms', 'roger_beep', 'roger_tone', 'wave', 'debug', 'beacon', 'callsign',
    'beacon_interval_min',
];

export interface FieldRule {
    key: Key;
    kind: 'number' | 'tone' | 'flag' | 'wave' | 'callsign' | 'interval';
    min: number;
    max: number;
    allowed: string;
}

// What the board accepts and needs, as protocol/ states it.
export interface BoardFacts {
    fields: FieldRule[];
    intervalsMin: number[];
    callsignMaxLength: number;
    formatVersion: number;
    readWaitMs: number;
    writeSteps: { step: 'wakeUp' | 'settings' | 'acknowledgement' | 'stored'; afterMs: number }[];
    wakeUp: string;
    profileNotAnObject: string;
    defaults: Values; // the window's initial values
    pauseBetweenExchangesMs: number;
    stalledLineMs: number;
}

export interface Limited {
    key: Key;
    announced: number;
    shown: number;
}

export interface Decoded {
    announcement: boolean;
    complete: boolean;
    values: Values | null;
    limited: Limited[];
    announcedInterval: number | null;
}

export type ProfileResult =
    | { values: Partial<Values> }
    | { problem: string }
    | { notJson: { line: number; column: number } };

// Wire bytes, or why the module refused to build them (naming the field).
export type Encoded = { bytes: Uint8Array } | { problem: string };

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class Rules {
    readonly board: BoardFacts;

    private constructor(private readonly module: Awaited<ReturnType<typeof createRules>>) {
        module._rv_rules();
        this.board = JSON.parse(this.resultText());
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

    encodeSettings(v: Values): Encoded {
        const built = this.module._rv_encode_settings(Number(v.sensitivity), Number(v.release_ms),
            Number(v.anti_loop_ms), v.roger_beep ? 1 : 0, Number(v.roger_tone), v.wave === 'full' ? 1 : 0, v.debug ? 1 : 0);
        return this.encoded(built);
    }

    encodeBeacon(v: Values): Encoded {
        const callsign = encoder.encode(String(v.callsign ?? ''));
        const built = this.withBytes([callsign], (p) =>
            this.module._rv_encode_beacon(v.beacon ? 1 : 0, p[0], callsign.length, Number(v.beacon_interval_min)));
        return this.encoded(built);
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

    private encoded(built: number): Encoded {
        return built ? { bytes: this.resultBytes() } : { problem: this.resultText() };
    }

    private withBytes<T>(buffers: Uint8Array[], call: (pointers: number[]) => T): T {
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

    private resultText(): string {
        return decoder.decode(this.resultBytes());
    }
}
