// The request guards, by table: the loopback Host, the cockpit's own origin, secrets and bearer tokens.
import test from 'node:test';
import assert from 'node:assert/strict';
import { isLoopbackHost, isSameOrigin, secretMatches, bearerToken } from '../src/request_guards.mjs';

test('only loopback Host headers pass the rebinding guard', () => {
  const cases = [
    ['127.0.0.1', true], ['127.0.0.1:8754', true], ['localhost', true], ['LOCALHOST:80', true],
    ['[::1]', true], ['[::1]:8754', true],
    [undefined, false], ['', false], ['evil.example', false], ['evil.example:8754', false],
    ['localhost.evil.example', false], ['127.0.0.1.nip.io', false], ['127.0.0.2', false],
    ['127.0.0.1:99999', false], ['127.0.0.1:', false], ['127.0.0.1:80:80', false], ['[::2]', false],
    ['0.0.0.0', false], ['::1', false],
  ];
  for (const [host, expected] of cases) assert.equal(isLoopbackHost(host), expected, `Host ${JSON.stringify(host)}`);
});

test('state-changing cockpit requests must come from the cockpit itself', () => {
  const cases = [
    [{}, true],
    [{ origin: 'http://127.0.0.1:8754' }, true],
    [{ origin: 'http://localhost:8754' }, true],
    [{ origin: 'http://127.0.0.1:8754', 'sec-fetch-site': 'same-origin' }, true],
    [{ origin: 'http://127.0.0.1:3000' }, false],
    [{ origin: 'http://evil.example' }, false],
    [{ origin: 'null' }, false],
    [{ origin: 'https://127.0.0.1:8754' }, false],
    [{ 'sec-fetch-site': 'cross-site' }, false],
    [{ 'sec-fetch-site': 'same-site', origin: 'http://127.0.0.1:8754' }, false],
  ];
  for (const [headers, expected] of cases) assert.equal(isSameOrigin(headers, 8754), expected, JSON.stringify(headers));
});

test('secrets compare only when present and equal', () => {
  assert.equal(secretMatches('abc', 'abc'), true);
  for (const presented of ['', 'abd', 'ab', 'abcd', null, undefined]) {
    assert.equal(secretMatches(presented, 'abc'), false, String(presented));
  }
  assert.equal(secretMatches('', ''), false, 'an empty expected secret never matches');
  assert.equal(bearerToken('Bearer abc'), 'abc');
  assert.equal(bearerToken('Bearer '), '');
  assert.equal(bearerToken('Basic abc'), null);
  assert.equal(bearerToken('Bearer  abc'), ' abc', 'nothing is trimmed after "Bearer "');
  assert.equal(bearerToken('Bearer abc '), 'abc ');
  assert.equal(bearerToken('bearer abc'), null);
  assert.equal(bearerToken('Bearerabc'), null);
  assert.equal(bearerToken(undefined), null);
});
