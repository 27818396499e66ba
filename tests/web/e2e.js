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
const examples = path.join(__dirname, '../../examples');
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

// The server's log of requests ("GET /kora.wasm 200"), one line each.
function startServer(root = dist) {
    return new Promise((resolve, reject) => {
        const server = spawn(process.execPath, [path.join(__dirname, '../../web/serve.js'), root, '0', 'log']);
        server.on('error', reject);
        const requests = [];
        let first = true, rest = '';
        server.stdout.on('data', (d) => {
            const lines = (rest + String(d)).split('\n');
            rest = lines.pop();
            for (const line of lines) {
                if (!first) {
                    requests.push(line);
                    continue;
                }
                first = false;
                const m = /http:\/\/[^\s]+/.exec(line);
                if (m) resolve({ server, url: m[0], requests });
                else reject(new Error('server: ' + line));
            }
        });
    });
}

// Programs whose second opinion the tests read: the sum that wraps around,
// and conditions that keep the solver long.
const WRAPS = ['{true}', 'begin', 'y := x + 1', 'end', '{y > x}', ''].join('\n');
const LONG = ['{a > 1 and b > 1 and c > 1 and d > 1 and a < 180 and b < 180 and c < 180 and d < 180}',
    'begin', 'if a > b then', 'if c > d then s := a * b * c * d else s := a * b * d * c', 'else',
    'if c > d then s := b * a * c * d else s := b * a * d * c', 'end',
    '{s div (a * b) <> c * d + (a mod b) * (c mod d) + 1}', ''].join('\n');

// `kora explain --json` of a program text, run on a copy in a folder of its own.
function explain(text) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kora-web-explain-'));
    try {
        fs.writeFileSync(path.join(dir, 'p.ver'), text, 'latin1');
        const run = spawnSync(kora, ['explain', '--json', 'p.ver'], { cwd: dir,
            stdio: ['ignore', 'pipe', 'pipe'] });
        const plain = spawnSync(kora, ['explain', 'p.ver'], { cwd: dir,
            stdio: ['ignore', 'pipe', 'pipe'] });
        return { json: JSON.parse(run.stdout.toString('utf8')), text: plain.stdout.toString('utf8') };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// The page's opinions against kora explain's, condition by condition: the
// same verdict, and the same values, note, failing part, reason and run as
// explain prints them, in the lines the window shows.
function sameOpinions(name, heard, explained) {
    const conditions = explained.json.conditions;
    assert.deepStrictEqual(heard.map((h) => h.number), conditions.map((c) => c.number),
        name + ': the conditions told');
    // explain's "run:" line of each condition.
    const runs = {};
    for (const block of explained.text.split(/\n(?=Condition \d+:)/)) {
        const n = /^Condition (\d+):/.exec(block);
        const run = /\n  run: +(.*)/.exec(block);
        if (n && run) runs[n[1]] = run[1];
    }
    for (const c of conditions) {
        const h = heard.find((x) => x.number === c.number);
        const o = c.opinion;
        const what = `${name}, condition ${c.number}: ${h.lines}`;
        assert.strictEqual(h.verdict, o.verdict, what);
        if (o.verdict === 'overflow' || o.verdict === 'false') {
            if (o.counterexample) assert.ok(h.lines.includes(o.counterexample), what + ' / ' + o.counterexample);
            if (o.verdict === 'overflow' && o.note) assert.ok(h.lines.includes(o.note), what + ' / ' + o.note);
            if (o.verdict === 'false' && o.failing.length)
                assert.ok(h.lines.includes(o.failing[0].text), what + ' / ' + o.failing[0].text);
            // A failing run found: the window has explain's line, less what
            // explain says after it of what the run means. (When none is
            // found, the search's words depend on how far its half second
            // got, on a loaded machine too.)
            if (o.run) {
                const run = runs[c.number] || '';
                assert.ok(h.lines.split('\n').slice(1).some((l) => l.trim() && run.startsWith(l.trim())),
                    what + ' / ' + run);
            }
        }
        if (o.verdict === 'unknown' && o.reason) assert.ok(h.lines.includes(o.reason), what + ' / ' + o.reason);
    }
}

async function main() {
    const { server, url, requests } = await startServer();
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
        // Quit ends the program by throwing emscripten's ExitStatus: not an error.
        page.on('pageerror', (e) => { if (!/^ExitStatus|Program terminated with exit\(0\)/.test(e.message)) errors.push(e.message); });
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

        const t = new Tester(page);
        await t.step('a loading line while the program loads', async () => {
            const early = await browser.newPage();
            await early.setRequestInterception(true);
            let release;
            const held = new Promise((r) => { release = r; });
            early.on('request', (req) => {
                if (req.url().endsWith('/kora.wasm')) held.then(() => req.continue());
                else req.continue();
            });
            try {
                await early.goto(url);
                await early.waitForFunction(() =>
                    /Loading KORA/.test(document.getElementById('loading').textContent) &&
                    getComputedStyle(document.getElementById('loading')).display !== 'none');
                release();
                await early.waitForFunction(() => /Proving small programs correct/.test(document.getElementById('screen').textContent));
                assert.strictEqual(await early.evaluate(() =>
                    getComputedStyle(document.getElementById('loading')).display), 'none');
            } finally {
                release();
                await early.close();
            }
        });

        const started = Date.now();
        await page.goto(url);
        await t.waitText(/Proving small programs correct/);
        console.log(`load to the course: ${Date.now() - started} ms`);

        await t.step('the course is the start page, the next exercise marked', async () => {
            await t.waitText(/26 exercises, 0 solved/);
            await t.waitText(/ -> A first assignment +new/);
            assert.match(await t.text(), /    Two steps +new/);
            // The model solutions stay out of the page.
            assert.ok(!(await page.evaluate(() => Module.FS.analyzePath('/course/solutions').exists)));
        });

        await t.step('an exercise opens on its copy; a failed Prove unlocks a hint', async () => {
            await t.press('Enter');
            await t.waitText(/K O R A/);
            await t.press('Enter');
            await t.waitText(/Current Workfile : 01-assign\.ver/);
            await t.waitFile('/home/kora/.kora-course/01-assign.ver', (text) =>
                text.includes('x := y\n') && !text.includes('% hint:'));
            await t.proveCourse(/Hint 1 of 3: The postcondition names x only/);
            await t.press('Enter');
            await t.waitFile('/home/kora/.kora-course/progress', (text) => text === '01-assign started 1\n');
            await t.press('h');
            await t.waitText(/Hint 1: The postcondition names x only/);
            assert.doesNotMatch(await t.text(), /Hint 2:/);
            await t.press('Escape');
            await t.waitText(/Current Workfile : 01-assign\.ver/);
        });

        await t.step('solved by grade\'s judgement, then the next one', async () => {
            const solution = fs.readFileSync(path.join(__dirname, '../../course/solutions/01-assign.ver'), 'latin1');
            await page.evaluate((text) => {
                Module.FS.writeFile('/home/kora/.kora-course/01-assign.ver', text);
                Module.koraSync();
            }, solution);
            await t.proveCourse(/Solved: A first assignment/);
            assert.match(await t.text(), /Next: Two steps/);
            assert.deepStrictEqual(await page.evaluate(() => Module.koraJudged.given), [1, 0]);
            await t.press('Enter');
            await t.waitText(/Current Workfile : 02-two-steps\.ver/);
            await t.waitFile('/home/kora/.kora-course/progress', (text) =>
                text === '01-assign solved 1\n02-two-steps started 0\n');
        });

        await t.step('the progress survives a reload', async () => {
            await page.waitForFunction(() => !Module.syncing);
            await page.reload();
            await t.waitText(/26 exercises, 1 solved/);
            assert.match(await t.text(), /    A first assignment +solved/);
            assert.match(await t.text(), / -> Two steps +started/);
            // Esc leaves the course for the program on its own work file.
            await t.leaveCourse();
        });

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
            assert.deepStrictEqual(await t.colours(0, 5), ['rgb(0, 0, 0)', 'rgb(192, 192, 192)']);
            // The selected item readable (WCAG AA: 4.5:1), the 16 colours apart.
            const [fg, bg] = await t.colours(0, 17);
            assert.ok(contrast(fg, bg) >= 4.5, `${fg} on ${bg}: ${contrast(fg, bg).toFixed(2)}:1`);
            const palette = await page.evaluate(() => Array.from({ length: 16 }, (_, i) => {
                const s = document.createElement('span');
                s.className = 'f' + i;
                document.body.appendChild(s);
                const c = getComputedStyle(s).color;
                s.remove();
                return c;
            }));
            assert.strictEqual(new Set(palette).size, 16, palette.join(' '));
            // Black, dark grey, grey and white, each apart from the next.
            for (const [a, b] of [[0, 8], [8, 7], [7, 15]])
                assert.ok(contrast(palette[a], palette[b]) >= 1.5, `${palette[a]} and ${palette[b]}`);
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
            // What the page's status line says meanwhile.
            await page.evaluate(() => {
                window.statusSeen = [];
                new MutationObserver(() => window.statusSeen.push(
                    document.getElementById('status').textContent))
                    .observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
            });
            await t.press('F9');
            await t.waitText(/Trying to prove : work\.ver/);
            await t.waitText(/Proof succeeded|Remains to prove/);
            await t.waitText(/Second opinion: /);
            assert.ok((await page.evaluate(() => window.statusSeen)).includes('loading the solver (3 MB)'));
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
            await t.leaveCourse();
            await t.press('Enter');
            await t.waitText(/s \* 2 = n \* \(n \+ 1\)/);
            assert.match(await page.evaluate(() => document.getElementById('screen').textContent),
                /;i := 0;/);
        });

        await t.step('an edit not saved comes back after a reload', async () => {
            await t.press('e');
            await t.waitText(/Line 1  Col 1  Insert/);
            await t.type('% typed, not saved');
            await t.press('Enter');
            await t.waitFile('/home/kora/.kora-unsaved', (k) => k.includes('% typed, not saved'));
            // The storage written back before the page goes.
            await page.waitForFunction(() => !Module.syncing);
            await page.reload();
            await page.waitForFunction(() => !document.getElementById('unsaved').hidden);
            assert.match(await page.evaluate(() => document.getElementById('unsaved').textContent),
                /changes to work\.ver that were not saved/);
            await page.click('#unsaved-restore');
            await t.leaveCourse();
            await t.press('Enter');
            await t.waitText(/% typed, not saved/);
            await t.waitFile('/home/kora/work.ver', (text) => text.startsWith('% typed, not saved\n'));
            await t.waitFile('/home/kora/work.BAK', (text) => text.includes(';i := 0;') && !text.includes('typed'));
            assert.ok(!(await page.evaluate(() => Module.FS.analyzePath('/home/kora/.kora-unsaved').exists)));
        });

        await t.step('uploading a file of a name already there asks first', async () => {
            const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kora-web-upload-'));
            try {
                const file = path.join(dir, 'sum.ver');
                fs.writeFileSync(file, '{true} begin end {true}\n');
                const before = await page.evaluate(() => Module.FS.readFile('/home/kora/sum.ver', { encoding: 'utf8' }));
                const asked = [];
                const answer = (yes) => (d) => { asked.push(d.message()); yes ? d.accept() : d.dismiss(); };
                page.once('dialog', answer(false));
                await (await page.$('#open')).uploadFile(file);
                await waitFor(() => page.evaluate(() => /left as it was/.test(document.getElementById('status').textContent)), 'no upload');
                assert.match(asked[0], /sum\.ver is already in KORA's directory/);
                assert.strictEqual(await page.evaluate(() => Module.FS.readFile('/home/kora/sum.ver', { encoding: 'utf8' })), before);
                page.once('dialog', answer(true));
                await (await page.$('#open')).uploadFile(file);
                await t.waitFile('/home/kora/sum.ver', (text) => text === '{true} begin end {true}\n');
                assert.strictEqual(asked.length, 2);
            } finally {
                fs.rmSync(dir, { recursive: true, force: true });
            }
        });

        await t.step('each example\'s second opinion is kora explain\'s', async () => {
            const names = fs.readdirSync(examples).filter((f) => f.endsWith('.ver')).sort();
            for (const name of names) {
                const text = fs.readFileSync(path.join(examples, name), 'latin1');
                const explained = explain(text);
                if (explained.json.result === 'rejected') continue; // no conditions to prove
                const heard = await t.proveAll(text);
                sameOpinions(name, heard, explained);
            }
        });

        await t.step('x + 1 > x is shown to fail at x = 32767', async () => {
            const heard = await t.proveAll(WRAPS, async () => {
                // As the window wraps it.
                await t.waitText(/Second opinion: overflow: x\+1 = 32768 wraps to -32768│\n.*│  when x = 32767 /);
                await t.waitText(/a run from x = 32767 fails at line 5/);
                // The README's picture (docs/web.png).
                await page.screenshot({ path: path.join(outDir, 'web.png') });
            });
            sameOpinions('the sum that wraps', heard, explain(WRAPS));
        });

        await t.step('a sum of 2,000 terms proves, with its second opinion', async () => {
            // The browser's own stack is small: the printer, walking the sum
            // as deep as it nests, ran out at some 450 terms.
            const sum = Array.from({ length: 2000 }, (_, i) => 'x' + (i % 7)).join(' + ');
            await t.writeWork('{true}\ny := ' + sum + '\n{y = 0}\n');
            await t.press('F9');
            // The condition's text fills the window: its end shows first.
            await t.waitText(/Second opinion: false/);
            for (let i = 0; i < 10 && !(await t.proveEnded()); ++i) await t.press('Enter');
            assert.ok(await t.proveEnded(), 'the run did not end');
            assert.deepStrictEqual(await page.evaluate(() => Module.koraSolver.heard.map((h) => h.verdict)),
                ['false']);
        });

        await t.step('End during a long question ends the worker, and a new one answers', async () => {
            const started = await page.evaluate(() => Module.koraSolver.started);
            await t.writeWork(LONG);
            await t.press('F9');
            await t.waitText(/Verification Condition No\.: 1/);
            // The program waits for the opinion or a key: End stops the run
            // while the worker is still asking.
            await page.focus('#keys');
            await page.keyboard.press('End');
            await t.settle();
            for (let i = 0; i < 10 && !(await t.proveEnded()); ++i) await t.press('Enter');
            assert.ok(await t.proveEnded(), 'the run did not end');
            // At most the first condition's opinion came before End.
            assert.ok((await page.evaluate(() => Module.koraSolver.heard.length)) <= 1);
            assert.strictEqual(await page.evaluate(() => Module.koraSolver.started), started + 1);
            const heard = await t.proveAll(WRAPS);
            assert.deepStrictEqual(heard.map((h) => h.verdict), ['overflow']);
        });

        await t.step('after a reload the solver comes from the cache', async () => {
            await page.reload();
            await t.leaveCourse();
            await t.press('Enter');
            await t.waitText(/Current Workfile/);
            requests.length = 0;
            const heard = await t.proveAll(WRAPS);
            assert.deepStrictEqual(heard.map((h) => h.verdict), ['overflow']);
            // Revalidated, not loaded again.
            assert.ok(requests.includes('GET /kora-solver.wasm 304'), requests.join(', '));
        });
        await t.step('past the course an example opens from Files, Load', async () => {
            await t.press('f');
            await t.waitText(/OS-Shell/);
            await t.press('Enter');
            await t.waitText(/DIR/);
            assert.match(await t.text(), /│ *array\.ver/);
            await t.press('Enter');
            await t.waitText(/array\.ver +Line 1  Col 1  Insert/);
            await t.press('Escape');
            await t.waitText(/Current Workfile : array\.ver/);
        });

        await t.step('after Quit the screen says KORA has ended and how to start it again', async () => {
            await t.press('f');
            await t.waitText(/OS-Shell/);
            // The program ends: it waits for no key again.
            await page.keyboard.press('q');
            await page.waitForFunction(() => document.getElementById('screen').dataset.ended === '1');
            const text = await t.text();
            assert.match(text, /KORA has ended\./);
            assert.match(text, /Reload the page to start it again\./);
        });

        await t.step('a solver that cannot load is said once', async () => {
            const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'kora-web-nosolver-'));
            const other = { server: null };
            try {
                for (const f of fs.readdirSync(dist))
                    if (f !== 'kora-solver.wasm') fs.copyFileSync(path.join(dist, f), path.join(copy, f));
                Object.assign(other, await startServer(copy));
                await page.goto(other.url);
                await t.leaveCourse();
                await t.press('Enter');
                await t.waitText(/Current Workfile/);
                const said = /Second opinion: not available \(the solver could not/; // then wrapped
                const since = async () => (await t.text()).split(/Verification Condition No\.: \d+/).pop();
                await t.writeWork(fs.readFileSync(path.join(examples, 'sum.ver'), 'latin1'));
                await t.press('F9');
                await t.waitText(said);
                for (let i = 0; i < 50 && !(await t.proveEnded()); ++i) {
                    await t.press('Enter');
                    if (/Verification Condition No/.test(await t.text())) assert.doesNotMatch(await since(), said);
                }
                await t.press('F9');
                await t.waitText(/Verification Condition No\.: 1/);
                assert.doesNotMatch(await t.text(), said);
            } finally {
                if (other.server) other.server.kill();
                fs.rmSync(copy, { recursive: true, force: true });
            }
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

// The contrast ratio of two CSS colours "rgb(r, g, b)", as WCAG defines it.
function contrast(a, b) {
    const lum = (c) => {
        const [r, g, bl] = /rgb\((\d+), (\d+), (\d+)\)/.exec(c).slice(1).map((v) => {
            const s = v / 255;
            return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
        });
        return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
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
    // Writes the work file as the page's upload does.
    async writeWork(text) {
        await this.page.evaluate((t) => {
            Module.FS.writeFile('/home/kora/work.ver', t);
            Module.koraSync();
        }, text);
    }
    // Proves the text as work.ver through every condition (`during` runs at
    // the first condition's wait); the opinions the worker told, in order.
    async proveAll(text, during) {
        await this.writeWork(text);
        await this.press('F9');
        await this.waitText(/Verification Condition No\.: 1|Proof succeeded|Remains to prove/);
        if (during) await during();
        for (let i = 0; i < 100 && !(await this.proveEnded()); ++i) {
            await this.press('Enter');
            await this.settle();
        }
        assert.ok(await this.proveEnded(), 'the run did not end');
        return this.page.evaluate(() => Module.koraSolver.heard.map((m) => ({
            number: m.number, verdict: m.verdict, lines: m.lines })));
    }
    // Leaves the course's list, the start page, for the title window.
    async leaveCourse() {
        await this.waitText(/Enter opens the exercise, Esc leaves the course/);
        await this.press('Escape');
        await this.waitText(/K O R A/);
    }
    // Proves the open exercise's copy through its conditions until the
    // course's verdict (`said`) is on the screen.
    async proveCourse(said) {
        await this.press('F9');
        for (let i = 0; i < 50 && !said.test(await this.text()); ++i) await this.press('Enter');
        await this.waitText(said);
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
