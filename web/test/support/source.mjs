// The page's own modules under Node: bundled from web/src by esbuild with the board's rules as the
// built page has them (build/web/module/entry.js), so tests run the code that ships.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import * as esbuild from 'esbuild';
import { paths } from './harness.mjs';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../../src');

export async function loadSource() {
    const bundle = await esbuild.build({
        stdin: {
            contents: `export { Exchange } from './exchange';
                       export { Form } from './form';
                       export { Line } from './line';
                       export { Rules, keysOf } from './rules';
                       export { jsonErrorPlace } from './jsonplace';`,
            resolveDir: src,
            loader: 'ts',
        },
        bundle: true,
        format: 'esm',
        platform: 'node',
        alias: { 'rules-module': join(dirname(paths.page), 'module/entry.js') },
        write: false,
        logLevel: 'warning',
    });
    const folder = mkdtempSync(join(tmpdir(), 'roipvox-source-'));
    try {
        const file = join(folder, 'page.mjs');
        writeFileSync(file, bundle.outputFiles[0].text);
        return await import(pathToFileURL(file).href);
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
}
