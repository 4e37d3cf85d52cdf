// Lint of the browser code under web/: one dialect, no unused or undefined
// names, no import cycle, each page imports only web/shared/ and its own
// folder, and one layout (the style the code already follows, by
// @stylistic). Run: npx eslint web tools eslint.config.mjs
import js from '@eslint/js';
import stylistic from '@stylistic/eslint-plugin';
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

// The layout rules (`npx eslint --fix web tools eslint.config.mjs` applies them).
const LAYOUT_LEVEL = 'error';

const LAYOUT = {
  '@stylistic/indent': ['error', 2, { SwitchCase: 1 }],
  '@stylistic/quotes': ['error', 'single', { avoidEscape: true, allowTemplateLiterals: 'always' }],
  '@stylistic/semi': ['error', 'always'],
  '@stylistic/no-trailing-spaces': 'error',
  '@stylistic/eol-last': 'error',
  '@stylistic/comma-dangle': ['error', 'always-multiline'],
  // Long literals (markup, messages, patterns) are clearer whole.
  '@stylistic/max-len': ['error', {
    code: 140, ignoreStrings: true, ignoreTemplateLiterals: true, ignoreRegExpLiterals: true, ignoreUrls: true,
  }],
  '@stylistic/no-tabs': 'error',
  '@stylistic/no-multiple-empty-lines': ['error', { max: 1 }],
  '@stylistic/brace-style': ['error', '1tbs', { allowSingleLine: true }],
  '@stylistic/keyword-spacing': 'error',
  '@stylistic/space-before-blocks': 'error',
  '@stylistic/space-infix-ops': 'error',
  '@stylistic/comma-spacing': 'error',
  '@stylistic/key-spacing': 'error',
  '@stylistic/object-curly-spacing': ['error', 'always'],
  '@stylistic/array-bracket-spacing': 'error',
  '@stylistic/arrow-parens': ['error', 'always'],
  '@stylistic/arrow-spacing': 'error',
  '@stylistic/semi-spacing': 'error',
  '@stylistic/space-in-parens': 'error',
  '@stylistic/function-call-spacing': 'error',
  '@stylistic/linebreak-style': 'error',
};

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
  {
    files: SOURCES,
    plugins: { '@stylistic': stylistic },
    rules: Object.fromEntries(Object.entries(LAYOUT).map(([rule, setting]) =>
      [rule, Array.isArray(setting) ? [LAYOUT_LEVEL, ...setting.slice(1)] : LAYOUT_LEVEL])),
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
