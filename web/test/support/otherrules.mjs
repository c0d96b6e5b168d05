// The page as built, but on rules that report other fields than the module's own: its script is
// bundled again from web/src with the module wrapped, so that the field list the page reads is the
// module's as `change` leaves it. Nothing of this ships; the page has no hook for it.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import { paths } from './harness.mjs';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../../src');

// change: (facts) => facts, on what rv_rules reports; it is carried over as source, so it may use
// nothing from around it. Returns the page's file.
export async function pageOnRules(change) {
    const folder = mkdtempSync(join(tmpdir(), 'roipvox-rules-'));
    const wrapper = join(folder, 'rules-module.js');
    writeFileSync(wrapper, `import createRules from ${JSON.stringify(join(dirname(paths.page), 'module/entry.js'))};
const change = (${change.toString()});
export default async () => {
    const module = await createRules();
    // Each export binds itself on its first call, over whatever stands in its place: bound first.
    module._rv_rules();
    module._rv_result_data();
    module._rv_result_size();
    const rules = module._rv_rules;
    const data = module._rv_result_data;
    const size = module._rv_result_size;
    let changed = null;
    module._rv_rules = () => {
        rules();
        const start = data();
        const facts = JSON.parse(new TextDecoder().decode(module.HEAPU8.slice(start, start + size())));
        const bytes = new TextEncoder().encode(JSON.stringify(change(facts)));
        changed = { pointer: module._malloc(bytes.length), length: bytes.length };
        module.HEAPU8.set(bytes, changed.pointer);
    };
    // The next result read is the changed facts; every later one is the module's own.
    module._rv_result_data = () => (changed ? changed.pointer : data());
    module._rv_result_size = () => {
        if (!changed)
            return size();
        const length = changed.length;
        changed = null;
        return length;
    };
    return module;
};
`);
    const bundle = await esbuild.build({
        entryPoints: [join(src, 'main.ts')],
        bundle: true,
        format: 'iife',
        target: ['chrome89'],
        alias: { 'rules-module': wrapper },
        write: false,
        logLevel: 'warning',
    });
    const script = bundle.outputFiles[0].text.replaceAll('</script', '<\\/script');
    const html = readFileSync(paths.page, 'utf8').replace(/<script>[\s\S]*<\/script>/, () => `<script>${script}</script>`);
    const file = join(folder, 'roipvox.html');
    writeFileSync(file, html);
    return { file, folder };
}
