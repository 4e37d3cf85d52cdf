// The worker's pure helpers. Run: node --test web/chat-worker/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerTag, cacheName, PAGE_FILES, TAG_PROBE, tagOf, tagOfCache } from './generations.js';

test('the router tag of an ETag, strong or weak; anything else is no tag', () => {
  const cases = [
    ['"0123abcdef"', '0123abcdef'],
    ['W/"0123abcdef"', '0123abcdef'],
    [' "abc" ', 'abc'],
    ['abc', null],
    ['"a b"', null],
    ['"abc", "def"', null],
    ['', null],
    [null, null],
    [undefined, null],
  ];
  for (const [etag, tag] of cases) assert.equal(tagOf(etag), tag, String(etag));
});

test('an answer belongs to the router\'s tag only when its sender names the same tag as its own', () => {
  const cases = [
    [{ ETag: '"abc"', 'X-Vorn-Static-Tag': 'abc' }, 'abc'],
    [{ ETag: 'W/"abc"', 'X-Vorn-Static-Tag': 'abc' }, 'abc'],
    [{ ETag: '"abc"' }, 'abc'],                              // a service that names none
    [{ ETag: '"new"', 'X-Vorn-Static-Tag': 'old' }, null],   // an old process's file under the new tag
    [{ 'X-Vorn-Static-Tag': 'abc' }, null],                  // the router labelled it with nothing
    [{}, null],
  ];
  for (const [headers, tag] of cases) assert.equal(answerTag(new Headers(headers)), tag, JSON.stringify(headers));
});

test('a cache name gives back its tag; caches that are not ours give none', () => {
  assert.equal(tagOfCache(cacheName('abc')), 'abc');
  assert.equal(tagOfCache('other-cache'), null);
});

test('the files kept at install are the chat page\'s built-in files, in the order its head names them', () => {
  const page = readFileSync(join(import.meta.dirname, '../../templates/chat.html'), 'utf8');
  const named = [...page.matchAll(/(?:src|href)="\{\{ base_path \}\}\/static\/([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(PAGE_FILES.filter((file) => !file.startsWith('css/fonts/')), named);
  assert.ok(PAGE_FILES.includes(TAG_PROBE));
});

test('the kept icon font is the address the icon style sheet asks for', () => {
  const sheet = readFileSync(join(import.meta.dirname, '../../node_modules/bootstrap-icons/font/bootstrap-icons.min.css'), 'utf8');
  const [, font] = /url\("(fonts\/bootstrap-icons\.woff2[^"]*)"\)/.exec(sheet);
  assert.ok(PAGE_FILES.includes(`css/${font}`), font);
});
