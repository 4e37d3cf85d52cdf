// The browser tests' local stack: the starter shared with the browser
// benchmarks (tests/support/stack.mjs).
export * from '../../support/stack.mjs';
