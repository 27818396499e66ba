// The browser edition's figures: the page's weight, the time from loading the
// page to the menu bar, and a Prove of each example in the page against
// `kora prove` of the terminal program on the same file. Then the second
// opinion's, each against its target: the solver's weight compressed, the
// worker ready, sum.ver's opinions, the worker's memory, and every example's
// and textbook fixture's opinions the same as the terminal program's door
// gives (the plugin beside KORA, through web/door_lines.c).
//
//   node web/bench.js [DIST] [KORA]     (make web first; KORA is build/kora)
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require(path.join(__dirname, '../tests/web/node_modules/puppeteer-core'));

const dist = path.resolve(process.argv[2] || path.join(__dirname, 'dist'));
const kora = path.resolve(process.argv[3] || path.join(__dirname, '../build/kora'));
// The terminal program's time is its `kora prove` process less its start
// (`kora --version`); the page's is the program's own time, key waits left out.
const examples = path.join(__dirname, '../examples');
const textbook = path.join(__dirname, '../tests/fixtures/smt/textbook');
const ROUNDS = 5;
const zlib = require('zlib');

const TARGETS = { brotliMB: 3.3, readyMs: 300, sumMs: 1500, memoryMB: 64 };
let missed = 0;
function against(what, value, target, unit) {
    const ok = value <= target;
    if (!ok) ++missed;
    console.log(`${what}: ${value}${unit} (target at most ${target}${unit}) ${ok ? 'met' : 'MISSED'}`);
}

// The terminal program's door on a file: [{number, verdict, failingAt, lines}].
function doorLines(helper, plugin, file) {
    const out = spawnSync(helper, [plugin, file], { stdio: ['ignore', 'pipe', 'inherit'] }).stdout.toString('utf8');
    const records = [];
    const re = /^(\d+) (\S+) (-?\d+)\n([\s\S]*?)\n\.\n/gm;
    for (let m; (m = re.exec(out));)
        records.push({ number: +m[1], verdict: m[2], failingAt: +m[3], lines: m[4] });
    return records;
}

function median(xs) {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
}

async function main() {
    const bytes = fs.readdirSync(dist).filter((f) => /\.(js|wasm)$/.test(f))
        .reduce((n, f) => n + fs.statSync(path.join(dist, f)).size, 0);
    console.log(`page weight (JavaScript + WebAssembly): ${(bytes / 1e6).toFixed(2)} MB`);
    const server = spawn(process.execPath, [path.join(__dirname, 'serve.js'), dist, '0']);
    const url = await new Promise((r) => server.stdout.once('data', (d) => r(/http:\/\/\S+/.exec(String(d))[0])));
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kora-bench-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--user-data-dir=' + profile];
    if (process.getuid() === 0) args.push('--no-sandbox');
    const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((f) => fs.existsSync(f));
    const browser = await puppeteer.launch({ executablePath: chromium, headless: false, args });
    try {
        const page = await browser.newPage();
        const loads = [];
        for (let i = 0; i < ROUNDS; ++i) {
            const t0 = Date.now();
            await page.goto(url);
            await page.waitForFunction(() => /K O R A/.test(document.getElementById('screen').textContent),
                { polling: 'raf' });
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => /Options/.test(document.querySelector('#screen .row').textContent),
                { polling: 'raf' });
            loads.push(Date.now() - t0);
        }
        console.log(`load to the menu bar: median ${median(loads)} ms of ${ROUNDS} (${loads.join(', ')})`);
        // The terminal program's start, left out of its Prove times.
        const starts = [];
        for (let i = 0; i < ROUNDS; ++i) {
            const s0 = performance.now();
            spawnSync(kora, ['--version'], { stdio: 'ignore' });
            starts.push(performance.now() - s0);
        }
        const start = median(starts);
        console.log(`kora's own start: ${start.toFixed(1)} ms, left out below`);
        console.log('Prove, ms (median of ' + ROUNDS + '): example, page, kora prove, ratio');
        const idle = () => page.waitForFunction(() => Module.koraIdle(), { polling: 'raf' });
        // Back on the menu bar: the work window in front, and not its editor.
        const workFront = () => page.evaluate(() =>
            /Tarnby Program Verifier/.test(document.querySelectorAll('#screen .row')[1].textContent) &&
            !/Line \d+  Col \d+/.test(document.getElementById("screen").textContent));
        let totalWeb = 0, totalNative = 0;
        const names = fs.readdirSync(examples).filter((f) => f.endsWith('.ver')).sort();
        // A first pass untimed: the engine compiles the hot code optimised.
        for (const name of [...names.map((n) => '-' + n), ...names]) {
            const warm = name.startsWith('-');
            const text = fs.readFileSync(path.join(examples, name.replace(/^-/, '')), 'latin1');
            const webTimes = [];
            const nativeTimes = [];
            for (let i = 0; i < (warm ? 1 : ROUNDS); ++i) {
                await page.evaluate((t) => Module.FS.writeFile('/home/kora/work.ver', t), text);
                const t0 = await page.evaluate(() => Module.koraBusyMs);
                await page.keyboard.press('F9');
                await idle();
                // Any key goes on to the next condition; a rejected program's
                // editor is left with Esc.
                for (let k = 0; k < 100 && !(await workFront()); ++k) {
                    const editor = await page.evaluate(() =>
                        /Line \d+  Col \d+/.test(document.getElementById("screen").textContent));
                    await page.keyboard.press(editor ? 'Escape' : 'Enter');
                    await idle();
                }
                // The program's own time: the keys' round trips through the driver left out.
                webTimes.push((await page.evaluate(() => Module.koraBusyMs)) - t0);
                const n0 = performance.now();
                spawnSync(kora, ['prove', path.join(examples, name)], { stdio: 'ignore' });
                nativeTimes.push(performance.now() - n0);
            }
            if (warm) continue;
            totalWeb += median(webTimes);
            totalNative += Math.max(0, median(nativeTimes) - start);
            const w = median(webTimes), n = Math.max(0.1, median(nativeTimes) - start);
            console.log(`${name.padEnd(14)} ${w.toFixed(1).padStart(8)} ${n.toFixed(1).padStart(8)} ${(w / n).toFixed(2).padStart(6)}`);
        }
        console.log(`all the examples: page ${totalWeb.toFixed(1)} ms, kora prove ${totalNative.toFixed(1)} ms`);

        console.log('\nThe second opinion');
        const wasm = fs.readFileSync(path.join(dist, 'kora-solver.wasm'));
        const br = zlib.brotliCompressSync(wasm, { params: {
            [zlib.constants.BROTLI_PARAM_QUALITY]: 11, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: wasm.length } });
        const gz = zlib.gzipSync(wasm, { level: 9 });
        console.log(`kora-solver.wasm: ${(wasm.length / 1e6).toFixed(2)} MB, gzip ${(gz.length / 1e6).toFixed(2)} MB`);
        against('kora-solver.wasm, brotli', +(br.length / 1e6).toFixed(2), TARGETS.brotliMB, ' MB');
        // Proves a text through every condition: the opinions heard, with
        // their times since the text was handed over.
        const proveAll = async (text) => {
            // A text the checker rejects is never handed to the worker.
            await page.evaluate((t) => {
                Module.FS.writeFile('/home/kora/work.ver', t);
                Module.koraSolver.heard = [];
            }, text);
            await page.keyboard.press('F9');
            await idle();
            for (let k = 0; k < 200 && !(await workFront()); ++k) {
                const editor = await page.evaluate(() =>
                    /Line \d+  Col \d+/.test(document.getElementById("screen").textContent));
                await page.keyboard.press(editor ? 'Escape' : 'Enter');
                await idle();
            }
            return page.evaluate(() => Module.koraSolver.heard);
        };
        const sum = fs.readFileSync(path.join(examples, 'sum.ver'), 'latin1');
        // A fresh worker each round: the page is loaded again (the files revalidated from the cache).
        const ready = [], sums = [];
        for (let i = 0; i < ROUNDS; ++i) {
            await page.goto(url);
            await page.waitForFunction(() => /K O R A/.test(document.getElementById('screen').textContent), { polling: 'raf' });
            await page.keyboard.press('Enter');
            await idle();
            await proveAll(sum);
            ready.push(await page.evaluate(() => Module.koraSolverReadyMs));
            const heard = await proveAll(sum);
            sums.push(Math.max(...heard.map((h) => h.ms)));
        }
        console.log(`ready: ${ready.map((x) => x.toFixed(0)).join(', ')} ms`);
        against('worker ready, cached (median)', Math.round(median(ready)), TARGETS.readyMs, ' ms');
        console.log(`sum.ver: ${sums.map((x) => x.toFixed(0)).join(', ')} ms`);
        against('sum.ver\'s six opinions, worker ready (median)', Math.round(median(sums)), TARGETS.sumMs, ' ms');
        // The native door's lines, every example and textbook fixture.
        const plugin = path.join(path.dirname(kora), 'kora-solver.so');
        const helper = path.join(profile, 'door_lines');
        const cc = spawnSync('cc', ['-O1', '-o', helper, path.join(__dirname, 'door_lines.c'), '-ldl'], { stdio: 'inherit' });
        if (cc.status !== 0 || !fs.existsSync(plugin)) throw new Error('no door to compare with: ' + plugin);
        const files = [...fs.readdirSync(examples).filter((f) => f.endsWith('.ver')).sort().map((f) => path.join(examples, f)),
            ...fs.readdirSync(textbook).filter((f) => f.endsWith('.ver')).sort().map((f) => path.join(textbook, f))];
        let same = 0, slowest = 0;
        const differ = [];
        for (const file of files) {
            const native = doorLines(helper, plugin, file);
            const heard = (await proveAll(fs.readFileSync(file, 'latin1')))
                .map((h) => ({ number: h.number, verdict: h.verdict, failingAt: h.failingAt, lines: h.lines }));
            slowest = Math.max(slowest, ...(await page.evaluate(() => Module.koraSolver.heard.map((h) => h.ms))), 0);
            if (JSON.stringify(native) === JSON.stringify(heard)) ++same;
            else {
                differ.push(path.basename(file));
                console.log(`${path.basename(file)}:\n  door ${JSON.stringify(native)}\n  page ${JSON.stringify(heard)}`);
            }
        }
        console.log(`the slowest opinion of those files: ${slowest.toFixed(0)} ms after its text was handed over`);
        if (differ.length) ++missed;
        console.log(`opinions as the terminal program's door gives them: ${same} of ${files.length} files` +
            (differ.length ? ' MISSED: ' + differ.join(', ') : ' met'));
        const memory = await page.evaluate(() => Module.koraSolver.memory);
        against('the worker\'s memory (its WebAssembly memory, at most)', +(memory / 1048576).toFixed(1), TARGETS.memoryMB, ' MB');
        console.log(missed ? `${missed} target(s) missed` : 'every target met');
    } finally {
        await browser.close();
        server.kill();
        fs.rmSync(profile, { recursive: true, force: true });
    }
}
main().catch((e) => { console.error(e); process.exit(1); });
