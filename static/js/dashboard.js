/*
 * Administration dashboard client.
 *
 * PLACEHOLDER: the dashboard script (tabs, tables, dialogs, documents, groups,
 * API documentation, theme and statistics) has not been written yet. The page
 * loads with its static markup and this file does nothing.
 */
