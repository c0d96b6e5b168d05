// The board's rules compiled from protocol/ by emscripten (build.mjs).
declare module 'rules-module' {
    interface RulesModule {
        HEAPU8: Uint8Array;
        _malloc(size: number): number;
        _free(pointer: number): void;
        _rv_result_data(): number;
        _rv_result_size(): number;
        _rv_rules(): void;
        _rv_decode(data: number, size: number): void;
        _rv_is_acknowledgement(data: number, size: number): number;
        _rv_values_clear(): void;
        _rv_value(index: number, type: number, flag: number, num: number, text: number, textSize: number): void;
        _rv_encode(piece: number): number;
        _rv_line_ends(bytes: number, size: number, carriedCR: number): number;
        _rv_board_callsign(text: number, size: number): void;
        _rv_check_entry(key: number, keySize: number, type: number, flag: number, num: number, text: number,
            textSize: number, json: number, jsonSize: number): void;
        _rv_exchange_start_read(now: number, waitMs: number, hold: number): void;
        _rv_exchange_release(now: number): void;
        _rv_exchange_reset(): void;
        _rv_exchange_closed(now: number): void;
        _rv_exchange_start_write(now: number, check: number): void;
        _rv_exchange_opened(now: number): void;
        _rv_exchange_open_failed(now: number): void;
        _rv_exchange_written(now: number, complete: number): void;
        _rv_exchange_received(now: number, bytes: number, size: number): void;
        _rv_exchange_line_lost(now: number): void;
        _rv_exchange_stop(now: number, atOnce: number): void;
        _rv_exchange_time_reached(now: number): void;
        _rv_exchange_state(): void;
        _rv_exchange_changed(): void;
    }
    const createRules: () => Promise<RulesModule>;
    export default createRules;
}
