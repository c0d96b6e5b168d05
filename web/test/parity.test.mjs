// The board's rules give the same bytes natively and in WebAssembly: the table's rows and a few
// thousand generated announcements, acknowledgements, texts and profile values.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { paths } from './support/harness.mjs';

test('native and WebAssembly builds give identical bytes', () => {
    const args = [paths.parityTable, '4000', '20261215'];
    const native = execFileSync(paths.parityNative, args, { maxBuffer: 64 << 20 });
    const wasm = execFileSync(process.execPath, [paths.parityWasm, ...args], { maxBuffer: 64 << 20 });
    const rows = native.toString().trimEnd().split('\n');
    assert.ok(rows.length > 4000, `only ${rows.length} rows`);
    // Every kind of row is there, and decoding both accepts and rejects.
    for (const op of ['rules', 'decode', 'ack', 'settings', 'beacon', 'callsign', 'entry'])
        assert.ok(rows.some((row) => row.startsWith(op + '\t')), `no ${op} rows`);
    const decoded = rows.filter((row) => row.startsWith('decode\t')).map((row) => Buffer.from(row.split('\t')[2], 'hex').toString());
    assert.ok(decoded.some((json) => JSON.parse(json).values !== null));
    assert.ok(decoded.some((json) => JSON.parse(json).values === null));
    if (!native.equals(wasm)) {
        const other = wasm.toString().split('\n');
        const first = rows.findIndex((row, i) => row !== other[i]);
        assert.fail(`row ${first} differs:\nnative ${rows[first]}\nwasm   ${other[first]}`);
    }
});
