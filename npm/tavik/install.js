// Run by npm after installing the package (postinstall): puts the platform
// binary of @tavik/<platform> where npm's `tavik` command points
// (bin/tavik.js), so that the command starts the binary itself with no
// Node.js process in between. The binary is run once first and must print
// this package's version. Whenever anything is not as expected, nothing is
// changed and nothing is printed: bin/tavik.js stays the Node.js launcher,
// which works everywhere (and is all there is when install scripts are
// turned off, as with --ignore-scripts or pnpm's default).
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

// Where the launcher would find the binary, by the same names.
const PACKAGES = {
  'linux-x64': '@tavik/linux-x64',
  'linux-arm64': '@tavik/linux-arm64',
};

function versionOf(file) {
  return execFileSync(file, ['--version'], { encoding: 'utf8', timeout: 10000, stdio: ['ignore', 'pipe', 'ignore'] })
    .trim();
}

function optimize() {
  // Windows keeps npm's .cmd and .ps1 shims, which run the launcher with
  // node. Other package managers than npm may make shims that run the bin
  // file with node too, whatever it holds.
  if (process.platform === 'win32') return;
  if (!/^npm\//.test(process.env.npm_config_user_agent || '')) return;
  const pkg = PACKAGES[`${process.platform}-${process.arch}`];
  if (!pkg) return;
  const own = require('./package.json');
  const expected = `tavik version ${own.version}`;
  const binary = path.join(path.dirname(require.resolve(`${pkg}/package.json`, { paths: [__dirname] })), 'bin', 'tavik');
  if (versionOf(binary) !== expected) return;

  const target = path.join(__dirname, 'bin', 'tavik.js');
  const temp = path.join(__dirname, 'bin', `.tavik-${process.pid}`);
  try {
    try {
      fs.linkSync(binary, temp);
    } catch {
      fs.copyFileSync(binary, temp);
      fs.chmodSync(temp, 0o755);
    }
    if (versionOf(temp) !== expected) return;
    fs.renameSync(temp, target);
  } finally {
    fs.rmSync(temp, { force: true });
  }
}

try {
  optimize();
} catch {
  // The launcher stays.
}
