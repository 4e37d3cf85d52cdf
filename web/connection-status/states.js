// What the status dot shows in each state, and how a health answer reads.

export const DEFAULT_SERVICE_LABEL = 'UI server';

export const STATES = {
  connected: {
    dotClass: 'status-dot',
    title: 'Connected — click for details',
    label: '',
    heading: 'Connected',
    colour: '#3fb950',
  },
  'backend-down': {
    dotClass: 'status-dot backend-down',
    title: 'Backend unreachable — click for details',
    label: 'backend down',
    heading: 'Backend Down',
    colour: '#f0a500',
  },
  disconnected: {
    dotClass: 'status-dot disconnected',
    title: 'Disconnected — click for details',
    label: 'disconnected',
    heading: 'Disconnected',
    colour: '#f85149',
  },
};

// Before the first result the popover reads as disconnected.
export function stateView(state) {
  return STATES[state] || STATES.disconnected;
}

// "vorn_assistance v0.5.0" from a health answer; a missing service name gets
// the default label, a missing version is left out.
export function describeHealth(answer) {
  const body = answer && typeof answer === 'object' ? answer : {};
  const service = body.service ? String(body.service) : DEFAULT_SERVICE_LABEL;
  return body.version !== undefined && body.version !== null ? `${service} v${body.version}` : service;
}

// The message of anything thrown, for the popover.
export function errorText(error) {
  if (error && typeof error === 'object' && error.message) return String(error.message);
  return error === undefined || error === null || error === '' ? 'unknown error' : String(error);
}

// A fresh check record: nothing known yet.
export function emptyRecord() {
  return {
    checkedAt: null,
    ui: { result: 'unknown', detail: '', error: '' },
    backend: { result: 'unknown', detail: '', error: '' },
    extra: [],
  };
}
