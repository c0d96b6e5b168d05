// Builds the page: the board's rules from protocol/ compiled to WebAssembly, the TypeScript
// bundled, and everything inlined into one HTML file that works opened from disk.
//
//     node build.mjs [OUTDIR]          (default: ../build/web)
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const out = resolve(process.argv[2] ?? join(root, 'build/web'));
const moduleDir = join(out, 'module');
mkdirSync(moduleDir, { recursive: true });

const protocolSources = ['split.cpp', 'settingstext.cpp', 'values.cpp'].map((f) => join(root, 'protocol', f));
const exported = [
    'malloc', 'free', 'rv_result_data', 'rv_result_size', 'rv_rules', 'rv_decode', 'rv_is_acknowledgement',
    'rv_encode_settings', 'rv_encode_beacon', 'rv_board_callsign', 'rv_check_entry', 'rv_line_ends',
].map((name) => '_' + name);
// Debian's emscripten finds its Node helpers only there.
const env = { ...process.env, NODE_PATH: [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':') };
const emxx = (args) => execFileSync('em++', ['-std=c++20', `-I${root}`, ...args], { env, stdio: 'inherit' });

// Inlined, so no fetch() of a file: a page opened from disk may not fetch anything.
emxx([
    '-Os', join(root, 'web/module/exports.cpp'), ...protocolSources, '-sMODULARIZE=1', '-sEXPORT_NAME=createRules',
    '-sSINGLE_FILE=1', '-sENVIRONMENT=web', '-sFILESYSTEM=0', `-sEXPORTED_FUNCTIONS=${exported.join(',')}`,
    '-sEXPORTED_RUNTIME_METHODS=HEAPU8', '-o', join(moduleDir, 'rules.js'),
]);
// The same calls under Node, for the check that both builds give the same bytes.
emxx([
    '-O2', join(root, 'web/module/parity.cpp'), join(root, 'web/module/exports.cpp'), ...protocolSources,
    '-sNODERAWFS=1', '-sSINGLE_FILE=1', '-sENVIRONMENT=node', '-o', join(moduleDir, 'parity.js'),
]);

const bundle = await esbuild.build({
    entryPoints: [join(here, 'src/main.ts')],
    bundle: true,
    minify: true,
    format: 'iife',
    target: ['chrome89', 'edge89', 'firefox115'],
    alias: { 'rules-module': join(moduleDir, 'rules.js') },
    write: false,
    legalComments: 'none',
    logLevel: 'warning',
});
const script = bundle.outputFiles[0].text;
const style = readFileSync(join(here, 'src/page.css'), 'utf8');
const icon = readFileSync(join(root, 'data/roipvox.svg'));
const version = /project\(roipvox VERSION ([0-9.]+)/.exec(readFileSync(join(root, 'CMakeLists.txt'), 'utf8'))[1];

// A replacement function, so that "$&" and friends in the script are taken literally.
const html = readFileSync(join(here, 'src/page.html'), 'utf8')
    .replaceAll('{{icon}}', () => `data:image/svg+xml;base64,${icon.toString('base64')}`)
    .replace('{{style}}', () => style)
    .replace('{{version}}', () => version)
    .replace('{{script}}', () => script.replaceAll('</script', '<\\/script'));
const target = join(out, 'roipvox.html');
writeFileSync(target, html);

const limit = 250 * 1000;
const size = Buffer.byteLength(html);
console.log(`${target}: ${(size / 1000).toFixed(1)} kB`);
if (size > limit) {
    console.error(`the page is larger than ${limit / 1000} kB`);
    process.exit(1);
}
