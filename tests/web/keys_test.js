// The page's key events as the keyboard's codes, against what the terminal
// edition's keys give (keyboard.h): one table, a case per kind of key.
'use strict';
const assert = require('assert');
const path = require('path');
const { keyCodes } = require(path.join(__dirname, '../../web/page/keys.js'));

const ext = (scan) => [0, scan];
const cases = [
    // [event, codes]
    [{ key: 'a' }, [97]],
    [{ key: 'A', shiftKey: true }, [65]],
    [{ key: 'é' }, [0xC3, 0xA9]], // typed text arrives as UTF-8
    [{ key: 'Enter' }, [13]],
    [{ key: 'Escape' }, [27]],
    [{ key: 'Backspace' }, [8]],
    [{ key: 'Tab' }, [9]],
    [{ key: 'Tab', shiftKey: true }, ext(15)],
    [{ key: 'F1' }, ext(59)],
    [{ key: 'F10' }, ext(68)],
    [{ key: 'F11' }, ext(69)],
    [{ key: 'F12' }, null],
    [{ key: 'ArrowUp' }, ext(72)],
    [{ key: 'ArrowDown' }, ext(80)],
    [{ key: 'ArrowLeft' }, ext(75)],
    [{ key: 'ArrowRight' }, ext(77)],
    [{ key: 'Home' }, ext(71)],
    [{ key: 'End' }, ext(79)],
    [{ key: 'PageUp' }, ext(73)],
    [{ key: 'PageDown' }, ext(81)],
    [{ key: 'Insert' }, ext(82)],
    [{ key: 'Delete' }, ext(83)],
    [{ key: 'ArrowUp', shiftKey: true }, ext(0xE0)],
    [{ key: 'ArrowRight', shiftKey: true }, ext(0xE3)],
    [{ key: 'End', shiftKey: true }, ext(0xE5)],
    [{ key: 'PageUp', shiftKey: true }, ext(73)], // no shifted code: the plain key
    [{ key: 'ArrowLeft', ctrlKey: true }, ext(115)],
    [{ key: 'Home', ctrlKey: true }, ext(119)],
    [{ key: 'End', ctrlKey: true }, ext(117)],
    [{ key: 'c', ctrlKey: true }, [3]],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, [11]],
    [{ key: 'z', ctrlKey: true, shiftKey: true }, ext(0xE6)],
    [{ key: ' ', ctrlKey: true }, ext(0xE7)],
    [{ key: '1', ctrlKey: true }, null],
    [{ key: 'f', altKey: true }, ext(33)],
    [{ key: 'Q', altKey: true, shiftKey: true }, ext(16)],
    [{ key: 'm', altKey: true }, ext(50)],
    [{ key: '1', altKey: true }, ext(0xDF)],
    [{ key: 'Shift', shiftKey: true }, null],
    [{ key: 'Dead' }, null],
];

let passed = 0, failed = 0;
for (const [event, codes] of cases) {
    try {
        assert.deepStrictEqual(keyCodes(event), codes);
        ++passed;
    } catch (e) {
        ++failed;
        console.log(`not ok - ${JSON.stringify(event)}: ${JSON.stringify(keyCodes(event))}, expected ${JSON.stringify(codes)}`);
    }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
