// The solver worker: the second opinion's door with Z3 (kora-solver.js,
// kora-solver.wasm). The page posts {text (bytes), timeoutMs, unbounded,
// cut}; each condition's opinion comes back as {kind: 'opinion', number,
// verdict, lines, failingAt} as soon as it is known, then {kind: 'done',
// memory} (the bytes of its memory). {kind: 'ready'} when
// the solver has loaded, {kind: 'failed', reason} when it cannot.
// The course's judge: {kind: 'judge', exercise, submission (bytes each),
// timeoutMs} gives {kind: 'judged', verdict} (kora_worker_judge's number).
'use strict';

var jobs = [];
var ready = false;

function fail(reason) {
    postMessage({ kind: 'failed', reason: reason });
    close();
}

// The bytes in the worker's memory, ended by a 0; the caller frees them.
function copyIn(bytes) {
    var p = Module._malloc(bytes.length + 1);
    Module.HEAPU8.set(bytes, p);
    Module.HEAPU8[p + bytes.length] = 0;
    return p;
}

function judge(job) {
    var x = copyIn(job.exercise), s = copyIn(job.submission), verdict = 3;
    try {
        verdict = Module._kora_worker_judge(x, job.exercise.length, s, job.submission.length,
            job.timeoutMs);
    } finally {
        Module._free(x);
        Module._free(s);
    }
    postMessage({ kind: 'judged', verdict: verdict });
}

function ask(job) {
    if (job.kind === 'judge') { judge(job); return; }
    var n = job.text.length;
    var p = Module._malloc(n + 1);
    Module.HEAPU8.set(job.text, p);
    Module.HEAPU8[p + n] = 0;
    try {
        Module._kora_worker_opinions(p, n, job.timeoutMs, job.unbounded ? 1 : 0, job.cut || 0);
    } finally {
        Module._free(p);
    }
    postMessage({ kind: 'done', memory: Module.HEAPU8.length });
}

var Module = {
    print: function (text) { console.log(text); },
    printErr: function (text) { console.error(text); },
    onAbort: function () { fail('the solver could not be loaded'); },
    onRuntimeInitialized: function () {
        ready = true;
        postMessage({ kind: 'ready' });
        while (jobs.length) ask(jobs.shift());
    },
};

onmessage = function (e) {
    if (ready) ask(e.data);
    else jobs.push(e.data);
};

try {
    importScripts('kora-solver.js');
} catch (e) {
    fail('the solver could not be loaded');
}
