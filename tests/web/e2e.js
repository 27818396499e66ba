// End-to-end tests of the browser edition in headless Chromium: the page from
// web/dist/ served on localhost, driven by key events as a student types.
//
//   node e2e.js DIST KORA OUTDIR
//
// DIST is the built page, KORA the terminal program (its `kora prove` output
// is what the page's session.log must equal byte for byte), OUTDIR where the
// screenshot of the Prove screen is kept. Exits 77 (skipped) when Chromium or
// the driver is missing.
'use strict';
const assert = require('assert');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [dist, kora, outDir] = process.argv.slice(2).map((p) => path.resolve(p));
const SKIP = 77;
// Generous: the machine may be loaded. Every wait is on a condition.
const WAIT_MS = 60000;

function findChromium() {
    for (const name of ['chromium', 'chromium-browser']) {
        for (const dir of (process.env.PATH || '').split(':')) {
            const file = path.join(dir, name);
            try {
                fs.accessSync(file, fs.constants.X_OK);
                return file;
            } catch (e) { /* not here */ }
        }
    }
    return null;
}

let puppeteer;
try {
    puppeteer = require('puppeteer-core');
} catch (e) {
    console.log('SKIPPED: puppeteer-core is not installed (make web-test-deps)');
    process.exit(SKIP);
}
const chromium = findChromium();
if (!chromium) {
    console.log('SKIPPED: no chromium on PATH (scripts/setup.sh web installs it)');
    process.exit(SKIP);
}
if (!fs.existsSync(path.join(dist, 'kora.wasm'))) {
    console.log('SKIPPED: no ' + path.join(dist, 'kora.wasm') + ' (make web)');
    process.exit(SKIP);
}

// The program the student types: the missing ";" after "s := 0" is the syntax
// error, and typing ";" where the editor puts the cursor mends it. Typed
// without indentation, as auto-indent would double any.
const PROGRAM = [
    '% Sum of the first n numbers.',
    '{n >= 0}',
    'begin',
    's := 0',
    'i := 0;',
    'while i < n do [n - i] {s * 2 = i * (i + 1) and i <= n}',
    'begin',
    'i := i + 1;',
    's := s + i',
    'end',
    'end',
    '{s * 2 = n * (n + 1)}',
];

function startServer() {
    return new Promise((resolve, reject) => {
        const server = spawn(process.execPath, [path.join(__dirname, '../../web/serve.js'), dist, '0']);
        server.on('error', reject);
        server.stdout.once('data', (d) => {
            const m = /http:\/\/[^\s]+/.exec(String(d));
            if (m) resolve({ server, url: m[0] });
            else reject(new Error('server: ' + d));
        });
    });
}

async function main() {
    const { server, url } = await startServer();
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kora-web-profile-'));
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'kora-web-downloads-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--user-data-dir=' + profile, '--window-size=1280,900'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({ executablePath: chromium, headless: false,
        args, protocolTimeout: 4 * WAIT_MS });
    let failed = 0;
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 900 });
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

        const t = new Tester(page);
        const started = Date.now();
        await page.goto(url);
        await t.waitText(/K O R A/);
        console.log(`load to the title window: ${Date.now() - started} ms`);

        await t.step('the title window and the menu bar, with their colours', async () => {
            assert.match(await t.row(5), /┌─+ K O R A ─+┐/);
            assert.match(await t.row(8), /│ +Tarnby +│/);
            await t.press('Enter');
            await t.waitText(/Current Workfile : work\.ver/);
            assert.match(await t.row(0), /^ {5}Help {8}Files {7}Edit {8}Syntax F8 {3}Prove {2}F9 {3}Options/);
            // Each item's letter black on grey, the rest light grey on black,
            // the selection ("Files" at first) dark grey on grey.
            assert.strictEqual(await t.attr(0, 5), '70');
            assert.strictEqual(await t.attr(0, 6), '07');
            assert.strictEqual(await t.attr(0, 17), '78');
            assert.strictEqual(await t.attr(1, 0), '1E'); // the work window's frame
            // The page shows what the attributes say: yellow on blue, black on grey.
            assert.deepStrictEqual(await t.colours(1, 0), ['rgb(255, 255, 85)', 'rgb(0, 0, 170)']);
            assert.deepStrictEqual(await t.colours(0, 5), ['rgb(0, 0, 0)', 'rgb(170, 170, 170)']);
            assert.deepStrictEqual(await t.colours(0, 17), ['rgb(85, 85, 85)', 'rgb(170, 170, 170)']);
        });

        await t.step('OS-Shell says there is no shell', async () => {
            await t.press('f');
            await t.waitText(/OS-Shell/);
            await t.press('o');
            await t.waitText(/There is no shell in the browser edition/);
            await t.press('Enter');
            await t.waitGone(/There is no shell/);
        });

        await t.step('type a program in the editor and save it', async () => {
            await t.press('e');
            await t.waitText(/Line 1  Col 1  Insert/);
            for (let i = 0; i < 12; ++i) await t.press('Control+k');
            await t.waitGone(/Welcome to KORA/);
            for (const line of PROGRAM) {
                await t.type(line);
                await t.press('Enter');
            }
            await t.waitText(/s \* 2 = n \* \(n \+ 1\)/);
            await t.press('F2');
            await t.press('Escape');
            await t.waitFile('/home/kora/work.ver', (text) => text.includes('s := s + i'));
        });

        await t.step('Syntax with an error opens the editor at the token with the message', async () => {
            await t.press('F8');
            await t.waitText(/expected|Expected|unexpected|Unexpected|missing|Missing/);
            const cur = await t.cursor();
            const line = await t.row(cur.row);
            // The cursor is at the "i" that follows "s := 0" without a ";".
            assert.strictEqual(line.charAt(cur.col), 'i', `cursor at ${JSON.stringify(cur)} in ${line}`);
            assert.match(line, /│i := 0;/);
            await t.type(';');
            await t.press('F2');
            await t.press('Escape');
            await t.waitFile('/home/kora/work.ver', (text) => text.includes(';i := 0;'));
        });

        await t.step('Prove with log-file On through every condition', async () => {
            await t.press('o');
            await t.waitText(/log-file - Off/);
            await t.press('l');
            await t.waitGone(/log-file - Off/);
            await t.press('F9');
            await t.waitText(/Trying to prove : work\.ver/);
            await t.waitText(/Proof succeeded|Remains to prove/);
            assert.match(await t.text(), /Second opinion: not available \(no Z3 in the browser\)/);
            fs.mkdirSync(outDir, { recursive: true });
            await page.screenshot({ path: path.join(outDir, 'web-prove.png') });
            // Any key goes on to the next condition; after the last one the
            // work window is in front again.
            for (let i = 0; i < 50 && !(await t.proveEnded()); ++i) {
                await t.press('Enter');
                await t.settle();
            }
            assert.ok(await t.proveEnded(), 'the run did not end');
        });

        await t.step('the downloaded session.log is what kora prove writes', async () => {
            const work = path.join(downloads, 'work.ver');
            await page.click('#get-work');
            await waitFor(() => fs.existsSync(work), 'work.ver downloaded');
            // Exit 0 when all are proved, 1 when some remain: both are reports.
            const run = spawnSync(kora, ['prove', work], { cwd: downloads,
                stdio: ['ignore', 'pipe', 'ignore'] });
            assert.ok(run.status === 0 || run.status === 1, 'kora prove: exit ' + run.status);
            const expected = run.stdout.toString('latin1');
            assert.match(expected, /Verification Condition No\.: 3/);
            await page.click('#get-session');
            const log = path.join(downloads, 'session.log');
            await waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'latin1') === expected,
                'session.log downloaded equal to kora prove\'s output', () =>
                    fs.existsSync(log) ? fs.readFileSync(log, 'latin1') : '(none)');
        });

        await t.step('after a reload the file is still there', async () => {
            await page.reload();
            await t.waitText(/K O R A/);
            await t.press('Enter');
            await t.waitText(/s \* 2 = n \* \(n \+ 1\)/);
            assert.match(await page.evaluate(() => document.getElementById('screen').textContent),
                /;i := 0;/);
        });
        if (errors.length) throw new Error('errors in the page: ' + errors.join('; '));
        failed = t.failed;
        console.log(`${t.passed} passed, ${t.failed} failed`);
    } finally {
        await browser.close();
        server.kill();
        fs.rmSync(profile, { recursive: true, force: true });
        fs.rmSync(downloads, { recursive: true, force: true });
    }
    process.exit(failed ? 1 : 0);
}

async function waitFor(check, what, got) {
    const end = Date.now() + WAIT_MS;
    while (!(await check())) {
        if (Date.now() > end) throw new Error('timed out waiting for ' + what + (got ? ': ' + got() : ''));
        await new Promise((r) => setTimeout(r, 50));
    }
}

class Tester {
    constructor(page) {
        this.page = page;
        this.passed = 0;
        this.failed = 0;
    }
    async step(name, fn) {
        try {
            await fn();
            ++this.passed;
            console.log('ok - ' + name);
        } catch (e) {
            ++this.failed;
            console.log('not ok - ' + name + '\n' + e.stack + '\nscreen:\n' + (await this.text()));
            throw e;
        }
    }
    text() {
        return this.page.evaluate(() => Array.from(document.querySelectorAll('#screen .row'))
            .map((r) => r.textContent).join('\n'));
    }
    row(n) {
        return this.page.evaluate((n) => document.querySelectorAll('#screen .row')[n].textContent, n);
    }
    attr(row, col) {
        return this.page.evaluate((i) => document.querySelectorAll('#screen span')[i].dataset.a,
            row * 80 + col);
    }
    colours(row, col) {
        return this.page.evaluate((i) => {
            const s = getComputedStyle(document.querySelectorAll('#screen span')[i]);
            return [s.color, s.backgroundColor];
        }, row * 80 + col);
    }
    cursor() {
        return this.page.evaluate(() => {
            const spans = Array.from(document.querySelectorAll('#screen span'));
            const i = spans.findIndex((s) => s.classList.contains('cur'));
            return { row: Math.floor(i / 80), col: i % 80 };
        });
    }
    // The program has taken every key the page queued and drawn the screen.
    async settle() {
        await this.page.waitForFunction(() => Module.koraIdle(), { timeout: WAIT_MS });
    }
    async press(key) {
        await this.page.focus('#keys');
        const ctrl = /^Control\+(.+)$/.exec(key);
        if (ctrl) {
            await this.page.keyboard.down('Control');
            await this.page.keyboard.press(ctrl[1]);
            await this.page.keyboard.up('Control');
        } else {
            await this.page.keyboard.press(key);
        }
        await this.settle();
    }
    async type(text) {
        await this.page.focus('#keys');
        await this.page.keyboard.type(text);
        await this.settle();
    }
    async waitText(re) {
        await waitFor(async () => re.test(await this.text()), String(re), () => '');
    }
    async waitGone(re) {
        await waitFor(async () => !re.test(await this.text()), 'no ' + String(re));
    }
    async waitCursorRow(row) {
        await waitFor(async () => (await this.cursor()).row === row, 'the cursor on row ' + row);
    }
    async waitFile(name, ok) {
        await waitFor(() => this.page.evaluate((name) => {
            try {
                return Module.FS.readFile(name, { encoding: 'utf8' });
            } catch (e) {
                return '';
            }
        }, name).then(ok), name);
    }
    async proveEnded() {
        // The work window in front again, its title on the frame.
        return /Tarnby Program Verifier/.test(await this.row(1));
    }
}

main().catch((e) => {
    console.error(e.stack || e);
    process.exit(1);
});
