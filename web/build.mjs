// Builds the page: the board's rules from protocol/ compiled to WebAssembly, the TypeScript
// bundled, and everything inlined into one HTML file that works opened from disk.
//
//     node build.mjs [OUTDIR]          (default: ../build/web)
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const out = resolve(process.argv[2] ?? join(root, 'build/web'));
const moduleDir = join(out, 'module');
mkdirSync(moduleDir, { recursive: true });

// Every source of protocol/ is the board's rules: the page gets all of them, as the native build does.
const protocolSources = readdirSync(join(root, 'protocol')).filter((f) => f.endsWith('.cpp')).sort()
    .map((f) => join(root, 'protocol', f));
const exported = [
    'malloc', 'free', 'rv_result_data', 'rv_result_size', 'rv_rules', 'rv_decode', 'rv_is_acknowledgement',
    'rv_values_clear', 'rv_value', 'rv_encode', 'rv_board_callsign', 'rv_check_entry', 'rv_line_ends',
    'rv_exchange_start_read', 'rv_exchange_start_write', 'rv_exchange_opened', 'rv_exchange_open_failed',
    'rv_exchange_written', 'rv_exchange_received', 'rv_exchange_line_lost', 'rv_exchange_stop',
    'rv_exchange_time_reached', 'rv_exchange_state', 'rv_exchange_changed', 'rv_exchange_release', 'rv_exchange_closed',
    'rv_exchange_reset',
].map((name) => '_' + name);
// Debian's emscripten finds its Node helpers only there.
const env = { ...process.env, NODE_PATH: [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':') };
const emxx = (args) => execFileSync('em++', ['-std=c++20', `-I${root}`, ...args], { env, stdio: 'inherit' });

// Every byte of the module is read by the browser before the page can show its controls: built
// for size, whole, without exceptions (nothing in it catches one) and with the small allocator
// (the calls allocate little, and seldom), the code is 18 kB where it was 31. The check below
// builds it the same way, so that it checks what the page runs.
const codeFlags = ['-Oz', '-flto', '-fno-exceptions', '-sMALLOC=emmalloc'];
// The module's code goes into the page apart from its JavaScript (see below), which reads only
// the one setting it is given.
emxx([
    ...codeFlags, join(root, 'web/module/exports.cpp'), ...protocolSources, '-sMODULARIZE=1',
    '-sEXPORT_NAME=createRules', '-sENVIRONMENT=web', '-sFILESYSTEM=0', `-sEXPORTED_FUNCTIONS=${exported.join(',')}`,
    '-sEXPORTED_RUNTIME_METHODS=HEAPU8', '-sINCOMING_MODULE_JS_API=[instantiateWasm]', '-sTEXTDECODER=2',
    '-sDYNAMIC_EXECUTION=0', '-o', join(moduleDir, 'rules.js'),
]);
// A page opened from disk may fetch nothing, so the code is inlined. Emscripten's own inlining
// (SINGLE_FILE) fetches it back from a data: URL, which takes tens of ms, and compiles it only
// then: the page was laid out once without its controls and again with them. Here it is
// compiled and started while the script runs, so the controls are there for the first layout.
// Without Uint8Array.fromBase64, a plain loop decodes it: through Uint8Array.from's mapping
// function it takes about 15 ms, in code the engine has not compiled yet.
writeFileSync(join(moduleDir, 'entry.js'), `import createRules from './rules.js';
const code = "${readFileSync(join(moduleDir, 'rules.wasm')).toString('base64')}";
function bytes() {
    if (Uint8Array.fromBase64)
        return Uint8Array.fromBase64(code);
    const text = atob(code);
    const all = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i)
        all[i] = text.charCodeAt(i);
    return all;
}
export default () => new Promise((resolve, reject) => {
    createRules({
        instantiateWasm(imports, receive) {
            let instance;
            try {
                instance = new WebAssembly.Instance(new WebAssembly.Module(bytes()), imports);
            } catch {
                // Browsers may refuse to compile this much at once on the page's own thread.
                WebAssembly.instantiate(bytes(), imports).then((result) => receive(result.instance), reject);
                return {};
            }
            receive(instance);
            return {};
        },
    }).then(resolve, reject);
});
`);
// The same calls under Node, for the check that both builds give the same bytes.
emxx([
    ...codeFlags, join(root, 'web/module/parity.cpp'), join(root, 'web/module/exports.cpp'), ...protocolSources,
    '-sNODERAWFS=1', '-sSINGLE_FILE=1', '-sENVIRONMENT=node', '-o', join(moduleDir, 'parity.js'),
]);

const bundle = await esbuild.build({
    entryPoints: [join(here, 'src/main.ts')],
    bundle: true,
    minify: true,
    format: 'iife',
    target: ['chrome89', 'edge89', 'firefox115'],
    alias: { 'rules-module': join(moduleDir, 'entry.js') },
    write: false,
    legalComments: 'none',
    logLevel: 'warning',
});
const script = bundle.outputFiles[0].text;
const style = readFileSync(join(here, 'src/page.css'), 'utf8');
const icon = readFileSync(join(root, 'data/roipvox.svg'));
const version = /project\(roipvox VERSION ([0-9.]+)/.exec(readFileSync(join(root, 'CMakeLists.txt'), 'utf8'))[1];

// The icon as an <img> costs the browser a document of its own, made while the page is parsed
// (about 6 ms of processor time here, before the page's script can start); as markup in the page
// it costs next to nothing. The tab's icon is fetched once the page is shown: it stays a picture.
function inlineIcon(imgAttributes) {
    const rest = Object.fromEntries([...imgAttributes.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
    const alt = rest.alt;
    delete rest.alt;
    delete rest.src;
    const named = alt ? { role: 'img', 'aria-label': alt } : { 'aria-hidden': 'true' };
    const svg = icon.toString('utf8').replace(/^<\?xml[^>]*>\s*/, '').replace(/<title>[^<]*<\/title>\s*/, '').trim();
    return svg.replace(/^<svg\b([^>]*)>/, (_, own) => {
        const kept = own.replace(/\s(width|height)="[^"]*"/g, (attribute, name) => (name in rest ? '' : attribute));
        const added = Object.entries({ ...rest, ...named }).map(([name, value]) => ` ${name}="${value}"`).join('');
        return `<svg${kept}${added}>`;
    });
}

// A replacement function, so that "$&" and friends in the script are taken literally.
const html = readFileSync(join(here, 'src/page.html'), 'utf8')
    .replace(/<img\b([^>]*\bsrc="{{icon}}"[^>]*)>/g, (_, attributes) => inlineIcon(attributes))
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
