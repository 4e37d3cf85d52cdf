// Pure helpers of the dashboard. Run: node --test web/dashboard/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countOf, formatTime, formatUptime, statusBadge } from './format.js';

test('uptime reads in seconds, whole minutes, or hours and minutes', () => {
  const cases = [[0, '0s'], [59, '59s'], [60, '1m'], [3599, '59m'], [3600, '1h 0m'], [3661, '1h 1m'], [90061, '25h 1m'],
    [undefined, '0s'], ['12', '12s'], [-5, '0s']];
  for (const [seconds, text] of cases) assert.equal(formatUptime(seconds), text, `uptime ${seconds}`);
});

test('times: "-" when missing, the raw text when not a date, else a local date and time', () => {
  assert.equal(formatTime(undefined), '-');
  assert.equal(formatTime(null), '-');
  assert.equal(formatTime(''), '-');
  assert.equal(formatTime('soon'), 'soon');
  const iso = '2026-03-04T05:06:07.000Z';
  assert.equal(formatTime(iso), new Date(iso).toLocaleString());
});

test('status badges: green online, amber away, red dnd, grey otherwise; missing reads offline', () => {
  const cases = [['online', 'text-bg-success'], ['away', 'text-bg-warning'], ['dnd', 'text-bg-danger'],
    ['offline', 'text-bg-secondary'], ['busy', 'text-bg-secondary']];
  for (const [status, cls] of cases) assert.deepEqual(statusBadge(status), { text: status, className: cls });
  assert.deepEqual(statusBadge(undefined), { text: 'offline', className: 'text-bg-secondary' });
});

test('counts of the metrics answer: numbers only', () => {
  const metrics = { users: 3, documents: '7', groups: null, channels: 0 };
  assert.equal(countOf(metrics, 'users'), 3);
  assert.equal(countOf(metrics, 'channels'), 0);
  for (const name of ['documents', 'groups', 'messages']) assert.equal(countOf(metrics, name), undefined, name);
  assert.equal(countOf(null, 'users'), undefined);
});
