// Lint of the browser code under web/: one dialect, no unused or undefined
// names, no import cycle, and each page imports only web/shared/ and its
// own folder. Run: npx eslint web tools eslint.config.mjs
import js from '@eslint/js';
import importX from 'eslint-plugin-import-x';
import globals from 'globals';
import { dataOwnerRules } from './tools/data-owners.mjs';

const SOURCES = ['web/**/*.js', 'web/**/*.mjs', 'tools/**/*.mjs', 'eslint.config.mjs'];
const PAGES = ['chat', 'dashboard', 'canvas', 'editor', 'connection-status', 'collab-editor'];

// An import that names another page's folder, at any depth of ../.
const otherPages = (page) => PAGES.filter((other) => other !== page).map((other) => ({
  regex: `(^|/)${other}/`,
  message: `web/${page} imports only web/shared/ and its own folder, not web/${other}/.`,
}));

export default [
  { ...js.configs.recommended, files: SOURCES },
  {
    files: SOURCES,
    plugins: { 'import-x': importX },
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: {
        ...globals.browser,
        // The browser libraries the page templates load before the bundles.
        marked: 'readonly', DOMPurify: 'readonly', hljs: 'readonly', mermaid: 'readonly',
      },
    },
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      'no-undef': 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'prefer-arrow-callback': 'error',
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'import-x/no-unresolved': 'error',
    },
  },
  ...PAGES.map((page) => ({
    files: [`web/${page}/**/*.js`, `web/${page}/**/*.mjs`],
    rules: { 'no-restricted-imports': ['error', { patterns: otherPages(page) }] },
  })),
  {
    // Every call over the network goes through web/shared/http.js, with its bound.
    files: ['web/**/*.js'],
    ignores: ['web/shared/**'],
    rules: { 'no-restricted-globals': ['error', { name: 'fetch', message: 'Call through web/shared/http.js.' }] },
  },
  {
    files: ['web/shared/**/*.js'],
    rules: { 'no-restricted-imports': ['error', { patterns: [{ regex: '^\\.\\./', message: 'web/shared/ imports no page.' }] }] },
  },
  {
    // Each piece of the chat client's data has one module that changes it.
    files: ['web/chat/**/*.js'],
    ignores: ['web/chat/data/**'],
    rules: dataOwnerRules,
  },
  {
    files: ['**/*.test.js', '**/*.test.mjs', 'tools/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
];
