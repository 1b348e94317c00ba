// The JSON reader's reason for a broken file: one line, with the line and column of the fault.
import test from 'node:test';
import assert from 'node:assert/strict';
import { jsonErrorOffset, jsonErrorReason } from '../src/json_file.mjs';

// Broken config.json texts and where an editor shows the fault (line, column from 1).
const BROKEN_JSON = [
  ['{"port": 9100,\n  "mode": demo\n}', 2, 11],
  ['{"port": 9100,\n  "mode": "demo",\n}', 3, 1],
  ['{\n  "port": 9100\n  "mode": "demo"\n}', 3, 3],
  ['{"port": ,}', 1, 10],
  ['{"a": [1,]}', 1, 10],
  ['{"a": tru}', 1, 10],
  ['{"a": "x\ny"}', 1, 9],
  ['{"a": 1} x', 1, 10],
  ['{"a": 1', 1, 8],
  ['', 1, 1],
  ['\uFEFF{}', 1, 1],
];

test('the JSON reader\'s reason is one line with the line and column of the fault', () => {
  for (const [text, line, column] of BROKEN_JSON) {
    let message;
    assert.throws(() => JSON.parse(text), (err) => (message = err.message) !== undefined, text);
    const reason = jsonErrorReason(message, text);
    assert.ok(!reason.includes('\n'), `one line: ${reason}`);
    assert.ok(reason.startsWith(message.split('\n')[0]), `node's own words first: ${reason}`);
    assert.match(reason, new RegExp(`\\(line ${line} column ${column}\\)$`), JSON.stringify(text));
    // Where node names a position, the offset found here is the same.
    const named = /at position (\d+)/.exec(message);
    if (named) assert.equal(jsonErrorOffset(text), Number(named[1]), JSON.stringify(text));
  }
  assert.equal(jsonErrorOffset('{"a": [1, {"b": null}], "c": "\\u00e9"}'), null, 'valid JSON has no fault');
  const newer = 'Unexpected token in JSON at position 3 (line 1 column 4)';
  assert.equal(jsonErrorReason(newer, '{"a"'), newer, 'a parser that names line and column is kept as it is');
});
