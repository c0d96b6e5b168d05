// The board's rules give the same bytes natively and in WebAssembly: the table's rows, a few
// thousand generated announcements, acknowledgements, texts and profile values, and the exchange's
// transcripts run through the calls the page drives it by.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { paths } from './support/harness.mjs';

const args = [paths.parityTable, '4000', '20261215', paths.transcripts];
const native = execFileSync(paths.parityNative, args, { maxBuffer: 64 << 20 });
const rows = native.toString().trimEnd().split('\n');

test('native and WebAssembly builds give identical bytes', () => {
    const wasm = execFileSync(process.execPath, [paths.parityWasm, ...args], { maxBuffer: 64 << 20 });
    assert.ok(rows.length > 4000, `only ${rows.length} rows`);
    // Every kind of row is there, and decoding both accepts and rejects.
    for (const op of ['rules', 'decode', 'ack', 'encode', 'callsign', 'entry', 'transcript'])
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

// What the exchange said after one event, as the exchange's own test writes it down.
function logged(state) {
    const said = state.actions.map((action) => (action.kind === 'write'
        ? `write"${[...action.bytes].map((c) => (c >= ' ' && c < '\x7f' && c !== '\\' ? c
            : `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`)).join('')}"` : action.kind));
    if (state.running) {
        said.push(`[${state.waiting}@${state.deadline}]`);
    } else {
        const r = state.report;
        said.push(`=> ${r.outcome} sent=${r.sent}${r.checking ? ' checking' : ''}${r.writeFinished ? ' finished' : ''}`
            + `${r.outcome === 'stopped' ? ` while=${r.endedWhile}` : ''}`
            + `${r.unknown.length ? ` unknown=${r.unknown.join(',')}` : ''}${r.notKept.length ? ` notKept=${r.notKept.join(',')}` : ''}`);
    }
    return said.join(' ');
}

test('every exchange transcript, driven through the page\'s calls, says what the exchange itself says', () => {
    const expected = readFileSync(paths.transcripts, 'utf8').split('\n').filter((line) => line && !line.startsWith('#'))
        .map((line) => line.split('\t'));
    const ran = rows.filter((row) => row.startsWith('transcript\t')).map((row) => row.split('\t'));
    assert.equal(ran.length, expected.length);
    ran.forEach(([, name, states], i) => {
        assert.equal(Buffer.from(name, 'hex').toString(), expected[i][0]);
        const log = Buffer.from(states, 'hex').toString().split('\n').map((json) => logged(JSON.parse(json))).join(' | ');
        assert.equal(log, expected[i][2], expected[i][0]);
    });
});
