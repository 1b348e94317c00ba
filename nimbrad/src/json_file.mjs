// JSON files as the agent reads them: strict UTF-8, one value, and a parser's reason that names
// the line and column of the fault.

import fs from 'node:fs';

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The text of UTF-8 bytes, or null when they are not valid UTF-8 (a byte-order mark is kept). */
export function strictUtf8(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * Reads a JSON file: {status: 'missing'} | {status: 'ok', value, text} | {status: 'bad', error}.
 * The file must be valid UTF-8 and hold one JSON value with only white space around it.
 */
export function readJsonFile(file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (err) {
    if (err.code === 'ENOENT') return { status: 'missing' };
    return { status: 'bad', error: err.message };
  }
  const text = strictUtf8(bytes);
  if (text === null) return { status: 'bad', error: 'not valid UTF-8' };
  try {
    return { status: 'ok', value: JSON.parse(text), text };
  } catch (err) {
    return { status: 'bad', error: jsonErrorReason(err.message, text) };
  }
}

/**
 * The JSON parser's reason on one line, with the line and column (from 1) where the text stops
 * being JSON, for a reader who opens the file in an editor: the position the parser names, else
 * the one jsonErrorOffset finds (some parser messages name none). Newer parsers add them themselves.
 */
export function jsonErrorReason(message, text) {
  const reason = String(message).replace(/\r?\n/g, '\\n');
  if (/\(line \d+ column \d+\)/.test(reason)) return reason;
  const at = /at position (\d+)/.exec(reason);
  const offset = at ? Number(at[1]) : jsonErrorOffset(text);
  if (offset === null) return reason;
  const before = text.slice(0, offset);
  const line = before.split('\n').length;
  const column = before.length - before.lastIndexOf('\n');
  return `${reason} (line ${line} column ${column})`;
}

const JSON_NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;

/** The offset of the first character of `text` where it stops being one JSON value, or null. */
export function jsonErrorOffset(text) {
  let i = 0;
  const fail = () => {
    throw Object.assign(new Error('not JSON'), { offset: i });
  };
  const space = () => {
    while (i < text.length && ' \t\n\r'.includes(text[i])) i++;
  };
  const expect = (c) => (text[i] === c ? i++ : fail());
  const string = () => {
    expect('"');
    while (text[i] !== '"') {
      if (i >= text.length || text.charCodeAt(i) < 0x20) fail();
      if (text[i++] !== '\\') continue;
      if (text[i] === 'u' && /^[0-9a-fA-F]{4}$/.test(text.slice(i + 1, i + 5))) i += 5;
      else if (i < text.length && '"\\/bfnrt'.includes(text[i])) i++;
      else fail();
    }
    i++;
  };
  const members = (close, member) => {
    i++;
    space();
    if (text[i] === close) return i++;
    for (;;) {
      member();
      space();
      if (text[i] !== ',') return expect(close);
      i++;
      space();
    }
  };
  const value = () => {
    space();
    const c = text[i];
    if (c === '{') {
      members('}', () => {
        string();
        space();
        expect(':');
        value();
      });
    } else if (c === '[') members(']', value);
    else if (c === '"') string();
    else if (['true', 'false', 'null'].some((word) => word[0] === c)) {
      for (const letter of { t: 'true', f: 'false', n: 'null' }[c]) expect(letter);
    } else {
      JSON_NUMBER.lastIndex = i;
      if (!JSON_NUMBER.test(text)) fail();
      i = JSON_NUMBER.lastIndex;
    }
  };
  try {
    value();
    space();
    if (i < text.length) fail();
    return null;
  } catch (err) {
    return Number.isInteger(err.offset) ? err.offset : null; // too deep a nesting: no position
  }
}
