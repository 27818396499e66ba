// The browser's key events as the keyboard's codes: what the terminal
// edition's keys give. An extended key is 0 and its PC scan code; keys a PC
// keyboard has no code for use codes from 0xE0 up, as the terminal does.
'use strict';

// The scan codes of the extended keys (the code after 0).
var SCAN = { ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79,
             PageUp: 73, PageDown: 81, Insert: 82, Delete: 83 };
var SHIFT_SCAN = { ArrowUp: 0xE0, ArrowDown: 0xE1, ArrowLeft: 0xE2, ArrowRight: 0xE3,
                   Home: 0xE4, End: 0xE5 };
var CTRL_SCAN = { ArrowLeft: 115, ArrowRight: 116, End: 117, Home: 119 };
// PC scan codes of the letter keys, for Alt with a letter; 0xDF for the rest.
var ALT_SCAN = { q: 16, w: 17, e: 18, r: 19, t: 20, y: 21, u: 22, i: 23, o: 24, p: 25,
                 a: 30, s: 31, d: 32, f: 33, g: 34, h: 35, j: 36, k: 37, l: 38,
                 z: 44, x: 45, c: 46, v: 47, b: 48, n: 49, m: 50 };

function keyCodes(e) {
    var k = e.key;
    var f = /^F([0-9]+)$/.exec(k);
    if (f && +f[1] >= 1 && +f[1] <= 11) return [0, 58 + +f[1]];
    if (k in SCAN) {
        if (e.shiftKey && k in SHIFT_SCAN) return [0, SHIFT_SCAN[k]];
        if (e.ctrlKey && k in CTRL_SCAN) return [0, CTRL_SCAN[k]];
        return [0, SCAN[k]];
    }
    switch (k) {
    case 'Tab': return e.shiftKey ? [0, 15] : [9];
    case 'Enter': return [13];
    case 'Escape': return [27];
    case 'Backspace': return [8];
    }
    if (Array.from(k).length !== 1) return null; // Shift, Control, Dead, ...
    if (e.altKey && !e.ctrlKey) return [0, ALT_SCAN[k.toLowerCase()] || 0xDF];
    if (e.ctrlKey && !e.altKey) {
        var low = k.toLowerCase();
        if (k === ' ') return [0, 0xE7];
        if (low === 'z' && e.shiftKey) return [0, 0xE6];
        if (low >= 'a' && low <= 'z') return [low.charCodeAt(0) - 96];
        if (k === '[') return [27];
        if (k === '\\') return [28];
        if (k === ']') return [29];
        return null;
    }
    return utf8(k);
}

// The UTF-8 bytes of a text.
function utf8(text) {
    return Array.from(new TextEncoder().encode(text));
}

if (typeof module !== 'undefined') module.exports = { keyCodes, utf8 };
