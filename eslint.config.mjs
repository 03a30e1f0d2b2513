// ESLint for the page's scripts, the scripts that build it, and the web tests and benchmark.
// The packages come from the web tests' npm install (tests/web/package.json), found through
// KELVORA_WEB_NODE_MODULES as the tests find theirs, or tests/web/node_modules.
//
//   KELVORA_WEB_NODE_MODULES=<dir>/node_modules node <dir>/node_modules/eslint/bin/eslint.js .
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const nodeModules = path.resolve(process.env.KELVORA_WEB_NODE_MODULES ?? path.join(here, 'tests', 'web', 'node_modules'));
const load = async (name) =>
    (await import(pathToFileURL(createRequire(path.join(nodeModules, 'noop.js')).resolve(name)))).default;
const js = await load('@eslint/js');
const globals = await load('globals');

const rules = {
    ...js.configs.recommended.rules,
    'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
    'no-var': 'error',
    'prefer-const': 'error',
    eqeqeq: ['error', 'always'],
};

export default [
    { ignores: ['build*/**', '**/node_modules/**', 'dist/**'] },
    {
        // The page, in the browser, as modules.
        files: ['web/page/**/*.js', 'web/one-file/packed-files.js'],
        languageOptions: { sourceType: 'module', globals: { ...globals.browser } },
        rules,
    },
    {
        // The service worker, a classic script.
        files: ['web/offline/service-worker.js'],
        languageOptions: { sourceType: 'script', globals: { ...globals.browser, ...globals.serviceworker } },
        rules,
    },
    {
        // The stand-in for navigator.hid runs in the page and in node.
        files: ['tests/web/fake-hid.js'],
        languageOptions: { sourceType: 'script', globals: { ...globals.browser, ...globals.node } },
        rules,
    },
    {
        // Build scripts, tests and benchmarks in node; the functions they hand to the page run
        // there, with the browser's globals.
        files: ['**/*.mjs'],
        languageOptions: { sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
        rules,
    },
];
