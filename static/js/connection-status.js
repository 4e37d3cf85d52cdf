/*
 * Connection status widget (window.startConnectionStatusPoller).
 *
 * PLACEHOLDER: the poller (health check, backend ping, status dot, popover)
 * has not been written yet. Until it is, this file defines nothing, and the
 * pages' start-up scripts skip the poller because the function is missing.
 */
