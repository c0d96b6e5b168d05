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
        _rv_encode_settings(sensitivity: number, releaseMs: number, antiLoopMs: number, rogerBeep: number,
            rogerTone: number, fullWave: number, debug: number): number;
        _rv_encode_beacon(enabled: number, callsign: number, size: number, intervalMin: number): number;
        _rv_line_ends(bytes: number, size: number, carriedCR: number): number;
        _rv_board_callsign(text: number, size: number): void;
        _rv_check_entry(key: number, keySize: number, type: number, flag: number, num: number, text: number,
            textSize: number, json: number, jsonSize: number): void;
    }
    const createRules: () => Promise<RulesModule>;
    export default createRules;
}
