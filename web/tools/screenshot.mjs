// The README's picture of the page: after a read of a simulated board, at a laptop's width.
//
//     node web/tools/screenshot.mjs OUT.png [LANG]
import { Bridge, hex, launch, openPage } from '../test/support/harness.mjs';

const [out, lang = 'en'] = process.argv.slice(2);
const browser = await launch();
const bridge = new Bridge();
try {
    await bridge.ready;
    bridge.board({ settings: '1208002501501', beacon: '1PY2ABC2', stream: hex('VOX ON  lvl=14\r\nVOX OFF\r\n'), streamMs: 400 });
    const { page, context } = await openPage(browser, bridge, { lang });
    await page.setViewportSize({ width: 760, height: 900 });
    await page.getByRole('button', { name: lang === 'pt' ? '1.Ler' : 'Read', exact: true }).click();
    await page.waitForFunction(() => /\S/.test(document.getElementById('status').textContent)
        && !document.getElementById('status').textContent.endsWith('...'));
    await page.screenshot({ path: out, fullPage: true });
    await context.close();
} finally {
    await bridge.stop();
    await browser.close();
}
