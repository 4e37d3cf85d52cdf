// Pure parts of the connection status widget. Run: node --test web/connection-status/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SERVICE_LABEL, describeHealth, emptyRecord, errorText, STATES, stateView } from './states.js';

test('each state has its dot classes, title, label and heading', () => {
  assert.deepEqual(Object.fromEntries(Object.entries(STATES).map(([k, v]) => [k, [v.dotClass, v.label, v.heading]])), {
    connected: ['status-dot', '', 'Connected'],
    'backend-down': ['status-dot backend-down', 'backend down', 'Backend Down'],
    disconnected: ['status-dot disconnected', 'disconnected', 'Disconnected'],
  });
  assert.equal(STATES['backend-down'].title, 'Backend unreachable — click for details');
  // Before the first result the popover reads as disconnected, in red.
  assert.equal(stateView(undefined).heading, 'Disconnected');
  assert.equal(stateView(undefined).colour, '#f85149');
});

test('a health answer reads as service and version', () => {
  const cases = [
    [{ service: 'vorn_assistance', version: '0.5.0', status: 'ok' }, 'vorn_assistance v0.5.0'],
    [{ service: 'vorn_assistance' }, 'vorn_assistance'],
    [{ status: 'ok' }, DEFAULT_SERVICE_LABEL],
    [{ version: 2 }, `${DEFAULT_SERVICE_LABEL} v2`],
    [{}, DEFAULT_SERVICE_LABEL],
    [null, DEFAULT_SERVICE_LABEL],
    ['text', DEFAULT_SERVICE_LABEL],
  ];
  for (const [answer, text] of cases) assert.equal(describeHealth(answer), text, JSON.stringify(answer));
});

test('error texts and the empty record', () => {
  assert.equal(errorText(new Error('boom')), 'boom');
  assert.equal(errorText('plain'), 'plain');
  assert.equal(errorText(undefined), 'unknown error');
  const record = emptyRecord();
  assert.equal(record.ui.result, 'unknown');
  assert.equal(record.backend.result, 'unknown');
  assert.deepEqual(record.extra, []);
  assert.notEqual(emptyRecord().ui, record.ui);
});
