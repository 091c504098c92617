// The stand-in `npx vite` of the wine tests, run by a Windows node.exe.
// `vite build ... [--outDir DIR]` writes DIR/<VITE_BUILD_ENTRY>.js (DIR
// defaults to dist) as a Vite build of that entry would; anything else plays
// a dev server that prints "stand-in dev server ready" and runs until it is
// ended. Each run appends its entry and arguments, one line, to
// FAKE_VITE_LOG when set.
'use strict';
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
const entry = process.env.VITE_BUILD_ENTRY || '';
const log = process.env.FAKE_VITE_LOG;
if (log) fs.appendFileSync(log, `${entry ? entry + ' ' : ''}${args.join(' ')}\n`);

if (args[0] === 'vite' && args[1] === 'build') {
  const at = args.indexOf('--outDir');
  const out = at >= 0 ? args[at + 1] : 'dist';
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, `${entry}.js`), `console.log('${entry}');\n`);
} else {
  console.log('stand-in dev server ready');
  setInterval(() => {}, 1000);
}
