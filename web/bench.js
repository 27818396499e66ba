// The browser edition's figures: the page's weight, the time from loading the
// page to the menu bar, and a Prove of each example in the page against
// `kora prove` of the terminal program on the same file.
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
const ROUNDS = 5;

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
            !/F2: Save/.test(document.getElementById('screen').textContent));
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
                        /F2: Save/.test(document.getElementById('screen').textContent));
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
    } finally {
        await browser.close();
        server.kill();
        fs.rmSync(profile, { recursive: true, force: true });
    }
}
main().catch((e) => { console.error(e); process.exit(1); });
