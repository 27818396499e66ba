// The page around the program: the 25x80 screen in the DOM, the browser's
// keys turned into the keyboard's codes, the storage in IndexedDB, and the
// buttons. The program (kora.js, kora.wasm) calls the Module.kora* functions.
'use strict';

var HOME = '/home/kora';
var ROWS = 25;
var COLS = 80;

var screenEl = document.getElementById('screen');
var keysEl = document.getElementById('keys');
var statusEl = document.getElementById('status');
var loadingEl = document.getElementById('loading');

// --- The screen: a row of 80 cells per line, each a span with its colours.
var cells = [];
var shownChars = new Uint32Array(ROWS * COLS).fill(0xFFFFFFFF);
var shownAttrs = new Int16Array(ROWS * COLS).fill(-1);
var cursorCell = null;
(function buildScreen() {
    for (var r = 0; r < ROWS; ++r) {
        var row = document.createElement('div');
        row.className = 'row';
        for (var c = 0; c < COLS; ++c) {
            var span = document.createElement('span');
            span.textContent = ' ';
            row.appendChild(span);
            cells.push(span);
        }
        screenEl.appendChild(row);
    }
})();

// --- The codes waiting for the program; a mouse report is -2 and its four
// fields (action, button, row, column).
var codes = [];
var wake = null;
var busySince = performance.now();
function push(list) {
    for (var i = 0; i < list.length; ++i) codes.push(list[i]);
    if (wake) {
        var w = wake;
        wake = null;
        w();
    }
    solver.wakeUp();
}

// --- The second opinion: a worker with the solver (solver-worker.js), made at
// the first Prove that asks for it. Its messages wait in `inbox` until the
// program reads them at a key wait (Module.koraSolverNext). End, or a
// condition that takes far longer than its time limit, ends the worker; a new
// one starts, and goes on after the condition that was cut short.
var solver = {
    worker: null,
    ready: false,
    failed: '',      // why the solver cannot be used, once known
    job: null,       // the text being asked about, until the worker is done
    told: 0,         // the last condition the worker told of
    inbox: [],
    wake: null,
    timer: 0,
    started: 0,      // workers made (tests read it)
    heard: [],       // the opinions on the text, in their order, each with its
                     // time since the text was handed over (tests and web/bench.js read them)
    since: 0,
    memory: 0,       // the most memory a worker held

    // A condition's questions may take a few times the limit of one.
    patienceMs: function (job) { return 10 * job.timeoutMs + 5000; },

    wakeUp: function () {
        if (this.wake) {
            var w = this.wake;
            this.wake = null;
            w();
        }
    },
    deliver: function (message) {
        this.inbox.push(message);
        this.wakeUp();
    },
    make: function () {
        var self = this;
        ++this.started;
        this.ready = false;
        var w = this.worker = new Worker('solver-worker.js');
        var loading = performance.now();
        say('loading the solver (3 MB)');
        w.onmessage = function (e) {
            if (w !== self.worker) return;
            var m = e.data;
            if (m.kind === 'ready') {
                self.ready = true;
                Module.koraSolverReadyMs = performance.now() - loading;
                if (statusEl.textContent === 'loading the solver (3 MB)') say('');
                self.watch();
                return;
            }
            if (m.kind === 'failed') { self.fail(m.reason); return; }
            if (!self.job) return;
            if (m.kind === 'opinion') {
                self.told = m.number;
                m.ms = performance.now() - self.since;
                self.heard.push(m);
            }
            if (m.kind === 'done') self.memory = Math.max(self.memory, m.memory || 0);
            if (m.kind === 'done') {
                self.job = null;
                clearTimeout(self.timer);
            } else {
                self.watch();
            }
            self.deliver(m);
        };
        w.onerror = function (e) {
            e.preventDefault();
            if (w !== self.worker) return;
            if (!self.ready) { self.fail('the solver could not be loaded'); return; }
            // A worker that stops while it asks (its stack runs out on a very
            // deep program) ends this Prove's opinions only: the next Prove
            // makes another.
            var message = e.message || 'an error';
            self.job = null;
            self.end();
            self.deliver({ kind: 'failed', reason: /call stack/i.test(message)
                ? 'the solver ran out of stack on this program'
                : 'the solver stopped on this program: ' + message });
        };
    },
    fail: function (reason) {
        this.end();
        this.failed = reason;
        if (statusEl.textContent === 'loading the solver (3 MB)') say('');
        this.deliver({ kind: 'failed', reason: reason });
    },
    end: function () {
        clearTimeout(this.timer);
        if (this.worker) this.worker.terminate();
        this.worker = null;
    },
    // The condition being asked must be told within its patience.
    watch: function () {
        var self = this;
        clearTimeout(this.timer);
        if (!this.job || !this.ready) return;
        this.timer = setTimeout(function () {
            var job = self.job;
            self.end();
            self.make();
            self.post({ text: job.text, timeoutMs: job.timeoutMs, unbounded: job.unbounded,
                cut: self.told + 1 });
        }, this.patienceMs(this.job));
    },
    post: function (job) {
        this.job = job;
        this.worker.postMessage(job);
        this.watch();
    },
    start: function (text, timeoutMs, unbounded) {
        this.inbox = [];
        this.told = 0;
        this.heard = [];
        this.since = performance.now();
        if (this.failed) { this.deliver({ kind: 'failed', reason: this.failed }); return; }
        if (typeof Worker === 'undefined') { this.fail('this browser has no workers'); return; }
        if (!this.worker) this.make();
        this.post({ text: text, timeoutMs: timeoutMs, unbounded: unbounded, cut: 0 });
    },
    // The Prove has ended: a worker still asking is ended, and a new one waits.
    stop: function () {
        this.inbox = [];
        if (!this.job) return;
        this.job = null;
        this.end();
        this.make();
    },
};

// --- The course's judge: a solver worker of its own (the second opinion's
// may still be asking about the text), made at the first judgement and kept.
// A judgement that does not come within its patience, or a worker that
// cannot load, gives 3: the copy could not be judged.
var judge = {
    worker: null,
    pending: null,   // the judgement's resolve, while it is asked for
    timer: 0,
    given: [],       // the verdicts given, in their order (tests read them)

    patienceMs: function (timeoutMs) { return 60 * timeoutMs + 30000; },
    make: function () {
        var self = this;
        var w = this.worker = new Worker('solver-worker.js');
        w.onmessage = function (e) {
            if (w !== self.worker) return;
            if (e.data.kind === 'judged') self.finish(e.data.verdict);
            if (e.data.kind === 'failed') self.drop();
        };
        w.onerror = function (e) {
            e.preventDefault();
            if (w === self.worker) self.drop();
        };
    },
    finish: function (verdict) {
        clearTimeout(this.timer);
        var resolve = this.pending;
        this.pending = null;
        if (!resolve) return;
        if (statusEl.textContent === 'judging the exercise') say('');
        this.given.push(verdict);
        busySince = performance.now();
        resolve(verdict);
    },
    drop: function () {
        if (this.worker) this.worker.terminate();
        this.worker = null;
        this.finish(3);
    },
    ask: function (exercise, submission, timeoutMs) {
        var self = this;
        return new Promise(function (resolve) {
            if (typeof Worker === 'undefined') { resolve(3); return; }
            if (!self.worker) self.make();
            self.pending = resolve;
            say('judging the exercise');
            Module.koraBusyMs += performance.now() - busySince;
            self.worker.postMessage({ kind: 'judge', exercise: exercise, submission: submission,
                timeoutMs: timeoutMs });
            self.timer = setTimeout(function () { self.drop(); }, self.patienceMs(timeoutMs));
        });
    },
};

var Module = {
    noInitialRun: false,
    preRun: [function () {
        var FS = Module.FS;
        FS.mkdir(HOME);
        FS.mount(Module.IDBFS, {}, HOME);
        Module.addRunDependency('storage');
        FS.syncfs(true, function (err) {
            if (err) say('The browser storage could not be read: the files last only until a reload.');
            // The program starts once the student has chosen what becomes of
            // edits that were not saved when the page was left.
            offerUnsaved(function () { Module.removeRunDependency('storage'); });
        });
    }],
    // The download's progress, while the screen is not there yet.
    setStatus: function (text) {
        var m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text);
        loadingEl.textContent = m ? 'Loading KORA\u2026 ' + Math.round(100 * m[1] / m[2]) + ' %' : 'Loading KORA\u2026';
    },
    print: function (text) { console.log(text); },
    printErr: function (text) { console.error(text); say(text); },
    // The program waits for a key with none queued (tests wait for this).
    koraIdle: function () { return codes.length === 0 && wake !== null; },
    koraTakeCode: function () { return codes.length ? codes.shift() : -1; },
    koraWaitCode: function () {
        if (codes.length) return Promise.resolve();
        Module.koraBusyMs += performance.now() - busySince;
        return new Promise(function (resolve) {
            wake = function () {
                busySince = performance.now();
                resolve();
            };
        });
    },
    // How long the program has worked, its waits for keys left out (web/bench.js).
    koraBusyMs: 0,
    koraDraw: function (charsPtr, attrsPtr, row, col) {
        var chars = Module.HEAPU32, attrs = Module.HEAPU8, base = charsPtr >> 2;
        for (var i = 0; i < ROWS * COLS; ++i) {
            var ch = chars[base + i], a = attrs[attrsPtr + i], span = cells[i];
            if (ch !== shownChars[i]) {
                shownChars[i] = ch;
                // The right half of a wide character shows nothing of its own.
                span.textContent = ch === 0x110000 ? '' : String.fromCodePoint(ch);
            }
            if (a !== shownAttrs[i]) {
                shownAttrs[i] = a;
                span.className = 'f' + (a & 15) + ' b' + ((a >> 4) & 7);
                span.dataset.a = (a < 16 ? '0' : '') + a.toString(16).toUpperCase();
            }
        }
        if (cursorCell) cursorCell.classList.remove('cur');
        cursorCell = row >= 0 && row < ROWS && col >= 0 && col < COLS ? cells[row * COLS + col] : null;
        if (cursorCell) cursorCell.classList.add('cur');
        screenEl.setAttribute('aria-busy', 'false');
        screenEl.dataset.ready = '1';
    },
    koraBeep: function () {
        screenEl.classList.add('flash');
        setTimeout(function () { screenEl.classList.remove('flash'); }, 80);
        try {
            var ctx = Module.audio || (Module.audio = new AudioContext());
            var osc = ctx.createOscillator(), gain = ctx.createGain();
            gain.gain.value = 0.05;
            osc.frequency.value = 880;
            osc.connect(gain).connect(ctx.destination);
            osc.start();
            osc.stop(ctx.currentTime + 0.08);
        } catch (e) { /* no sound: the flash is enough */ }
    },
    syncing: false,
    syncAgain: false,
    koraSync: function () {
        if (Module.syncing) { Module.syncAgain = true; return; }
        Module.syncing = true;
        Module.FS.syncfs(false, function (err) {
            Module.syncing = false;
            if (err) say('The files could not be stored in the browser: ' + err);
            if (Module.syncAgain) { Module.syncAgain = false; Module.koraSync(); }
        });
    },
    koraSolverStart: function (text, timeoutMs, unbounded) {
        solver.start(text, timeoutMs, unbounded);
    },
    koraSolverMessage: null,
    koraSolverNext: function () {
        var m = Module.koraSolverMessage = solver.inbox.shift() || null;
        if (!m) return -1;
        return m.kind === 'opinion' ? 0 : m.kind === 'done' ? 1 : 2;
    },
    koraSolverWait: function () {
        if (solver.inbox.length || codes.length) return Promise.resolve();
        Module.koraBusyMs += performance.now() - busySince;
        return new Promise(function (resolve) {
            solver.wake = function () {
                busySince = performance.now();
                resolve();
            };
        });
    },
    koraSolverStop: function () { solver.stop(); },
    koraSolver: solver,
    koraJudge: function (exercise, submission, timeoutMs) {
        return judge.ask(exercise, submission, timeoutMs);
    },
    koraJudged: judge,
    koraEnded: function () {
        say('KORA has ended. Reload the page to start it again.');
        screenEl.dataset.ended = '1';
        // Said on the screen too, light grey on black, in the middle.
        var lines = ['KORA has ended.', '', 'Reload the page to start it again.'];
        for (var i = 0; i < ROWS * COLS; ++i) {
            cells[i].textContent = ' ';
            cells[i].className = 'f7 b0';
            cells[i].classList.remove('cur');
        }
        lines.forEach(function (line, k) {
            var row = 11 + k, col = Math.floor((COLS - line.length) / 2);
            for (var j = 0; j < line.length; ++j) cells[row * COLS + col + j].textContent = line.charAt(j);
        });
        shownChars.fill(0xFFFFFFFF);
        shownAttrs.fill(-1);
    },
};

function say(text) { statusEl.textContent = text; }

// The editor's unsaved text, as the program keeps it: the file's name on the
// first line, then the text.
var UNSAVED = HOME + '/.kora-unsaved';
function offerUnsaved(done) {
    var FS = Module.FS, kept;
    try { kept = FS.readFile(UNSAVED); } catch (e) { done(); return; }
    var nl = kept.indexOf(10);
    var name = new TextDecoder().decode(kept.subarray(0, nl < 0 ? 0 : nl));
    var text = kept.subarray(nl + 1);
    var bar = document.getElementById('unsaved');
    if (nl < 0 || !name) { FS.unlink(UNSAVED); done(); return; }
    var shown = name.indexOf(HOME + '/') === 0 ? name.slice(HOME.length + 1) : name;
    document.getElementById('unsaved-text').textContent =
        'The editor had changes to ' + shown + ' that were not saved when the page was left.';
    bar.hidden = false;
    function finish(restore) {
        bar.hidden = true;
        if (restore) {
            var path = name.charAt(0) === '/' ? name : HOME + '/' + name;
            // The saved version stays as the .BAK file, as the editor's F2 keeps it.
            try {
                FS.writeFile(path.replace(/(\.[^.\/]*)?$/, '.BAK'), FS.readFile(path));
            } catch (e) { /* there was no saved version */ }
            FS.writeFile(path, text);
            say(shown + ' has the changes again (the saved version is its .BAK file).');
        }
        FS.unlink(UNSAVED);
        FS.syncfs(false, function () { done(); keysEl.focus(); });
    }
    document.getElementById('unsaved-restore').onclick = function () { finish(true); };
    document.getElementById('unsaved-discard').onclick = function () { finish(false); };
    document.getElementById('unsaved-restore').focus();
}

keysEl.addEventListener('keydown', function (e) {
    if (e.isComposing) return;
    // Ctrl-Shift-V is the browser's paste: it arrives as a paste event.
    if (e.ctrlKey && e.shiftKey && e.key.toLowerCase() === 'v') return;
    var list = keyCodes(e);
    if (!list) return;
    e.preventDefault();
    push(list);
});
keysEl.addEventListener('paste', function (e) {
    e.preventDefault();
    var text = (e.clipboardData || window.clipboardData).getData('text');
    text = text.replace(/\r\n?/g, '\n');
    var list = [0, 0xF0];
    for (var part of text.split('\n').map(utf8).entries()) {
        if (part[0] > 0) list.push(13);
        list.push.apply(list, part[1]);
    }
    list.push(0, 0xF1);
    push(list);
});
keysEl.addEventListener('focus', function () { screenEl.classList.add('focused'); });
keysEl.addEventListener('blur', function () { screenEl.classList.remove('focused'); });

// --- The mouse: reports in screen cells, as the terminal's SGR reports.
var mouseDown = -1, lastCell = -1;
function cellAt(e) {
    var rect = screenEl.getBoundingClientRect();
    var row = Math.floor((e.clientY - rect.top) / (rect.height / ROWS));
    var col = Math.floor((e.clientX - rect.left) / (rect.width / COLS));
    return [Math.max(0, Math.min(ROWS - 1, row)), Math.max(0, Math.min(COLS - 1, col))];
}
function mouse(action, button, e) {
    var at = cellAt(e);
    lastCell = at[0] * COLS + at[1];
    push([-2, action, button, at[0], at[1]]);
}
screenEl.addEventListener('mousedown', function (e) {
    e.preventDefault();
    keysEl.focus();
    if (e.button > 2) return;
    mouseDown = e.button;
    mouse(0, e.button, e);
});
window.addEventListener('mouseup', function (e) {
    if (mouseDown < 0) return;
    mouseDown = -1;
    mouse(1, e.button, e);
});
screenEl.addEventListener('mousemove', function (e) {
    if (mouseDown < 0) return;
    var at = cellAt(e);
    if (at[0] * COLS + at[1] !== lastCell) mouse(2, mouseDown, e);
});
screenEl.addEventListener('wheel', function (e) {
    e.preventDefault();
    if (e.deltaY) mouse(e.deltaY < 0 ? 3 : 4, 0, e);
}, { passive: false });
screenEl.addEventListener('contextmenu', function (e) { e.preventDefault(); });

// --- The buttons.
function download(name, data) {
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 1000);
}
function downloadFile(name) {
    if (!name) { say('There is no work file yet.'); return; }
    try {
        download(name.replace(/^.*\//, ''), Module.FS.readFile(name.charAt(0) === '/' ? name : HOME + '/' + name));
        say('');
    } catch (e) {
        say('There is no ' + name + ' yet.');
    }
    keysEl.focus();
}
document.getElementById('get-work').addEventListener('click', function () {
    downloadFile(Module.UTF8ToString(Module._kora_workfile()));
});
document.getElementById('get-session').addEventListener('click', function () { downloadFile('session.log'); });
document.getElementById('get-axioms').addEventListener('click', function () { downloadFile('axioms.log'); });
document.getElementById('open').addEventListener('change', function (e) {
    var file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    var name = file.name.replace(/[\/\\]/g, '_');
    var there = true;
    try { Module.FS.stat(HOME + '/' + name); } catch (err) { there = false; }
    if (there && !confirm(name + ' is already in KORA\'s directory. Replace it with the file you chose?')) {
        say(name + ' was left as it was.');
        keysEl.focus();
        return;
    }
    file.arrayBuffer().then(function (buf) {
        Module.FS.writeFile(HOME + '/' + name, new Uint8Array(buf));
        Module.koraSync();
        say(name + ' is now in KORA\'s directory: Files, Load opens it.');
        keysEl.focus();
    });
});
document.getElementById('reset').addEventListener('click', function () {
    if (!confirm('Remove every file in KORA\'s directory and start again with the examples?')) return;
    var FS = Module.FS;
    (function clear(dir) {
        FS.readdir(dir).forEach(function (name) {
            if (name === '.' || name === '..') return;
            var path = dir + '/' + name;
            if (FS.isDir(FS.stat(path).mode)) { clear(path); FS.rmdir(path); } else FS.unlink(path);
        });
    })(HOME);
    FS.syncfs(false, function () { location.reload(); });
});
screenEl.addEventListener('click', function () { keysEl.focus(); });
keysEl.focus();
