#!/usr/bin/env node
// Runs the tavik binary of this platform, installed by npm as one of the
// optional @tavik/<platform> packages, with the same arguments and standard
// streams, and ends with its exit status or signal.
'use strict';

const { spawn } = require('child_process');
const path = require('path');

// The platforms a binary is built for, and the oldest glibc it runs on.
const PACKAGES = {
  'linux-x64': '@tavik/linux-x64',
  'linux-arm64': '@tavik/linux-arm64',
  'win32-x64': '@tavik/win32-x64',
};
const GLIBC_FLOOR = '2.31';

function fail(lines) {
  process.stderr.write(lines.map((line) => `tavik: ${line}\n`).join(''));
  process.exit(1);
}

// "glibc 2.36", "musl" or "" (not Linux), for the error texts only.
function libcName() {
  if (process.platform !== 'linux') return '';
  const header = process.report.getReport().header;
  return header.glibcVersionRuntime ? `glibc ${header.glibcVersionRuntime}` : 'musl';
}

function platformText() {
  const libc = libcName();
  return `${process.platform}-${process.arch}${libc ? ` with ${libc}` : ''}`;
}

function supportedText() {
  return `tavik is built for linux-x64 and linux-arm64 with glibc ${GLIBC_FLOOR} or newer, and for win32-x64.`;
}

function binaryPath() {
  const key = `${process.platform}-${process.arch}`;
  const pkg = PACKAGES[key];
  if (!pkg) fail([`no tavik binary for this platform (${platformText()}).`, supportedText()]);
  let dir;
  try {
    dir = path.dirname(require.resolve(`${pkg}/package.json`));
  } catch {
    fail([
      `the package ${pkg} with the binary for this platform (${platformText()}) is not installed.`,
      supportedText(),
      'npm leaves it out when the platform does not match or when optional dependencies are',
      `omitted (--omit=optional, --no-optional); reinstall tavik without that.`,
    ]);
  }
  return path.join(dir, 'bin', process.platform === 'win32' ? 'tavik.exe' : 'tavik');
}

// Whether a SIGINT or SIGQUIT the launcher got was most likely typed on its
// terminal (Ctrl-C, Ctrl-\), which sends it to every process of the
// terminal's foreground group, the binary included: true when the launcher
// has a controlling terminal and its group is that terminal's foreground
// group (Linux: /proc/self/stat). Elsewhere (Windows, where a console
// Ctrl-C reaches every process attached to it) always true.
function signalTypedOnTerminal() {
  if (process.platform !== 'linux') return true;
  try {
    const stat = require('fs').readFileSync('/proc/self/stat', 'utf8');
    // After "pid (name) ": state ppid pgrp session tty_nr tpgid ...
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const pgrp = Number(fields[2]);
    const ttyNr = Number(fields[4]);
    const tpgid = Number(fields[5]);
    return ttyNr !== 0 && tpgid === pgrp;
  } catch {
    return true;
  }
}

// Signals sent to the launcher alone (kill, a process manager, an IDE) are
// passed on to the binary; those typed on the terminal already reached it
// and are not passed a second time. SIGKILL cannot be passed on: the binary
// follows the launcher by itself (TAVIK_LAUNCHER_PID).
function passSignals(child) {
  for (const signal of ['SIGINT', 'SIGQUIT']) {
    process.on(signal, () => {
      if (!signalTypedOnTerminal()) child.kill(signal);
    });
  }
  for (const signal of ['SIGTERM', 'SIGHUP']) {
    process.on(signal, () => child.kill(signal));
  }
}

const binary = binaryPath();
const child = spawn(binary, process.argv.slice(2), {
  stdio: 'inherit',
  env: { ...process.env, TAVIK_LAUNCHER_PID: String(process.pid) },
});
passSignals(child);

child.on('error', (err) => {
  const lines = [`cannot run ${binary}: ${err.message}`];
  if (err.code === 'ENOENT' && process.platform === 'linux') lines.push(supportedText());
  fail(lines);
});

child.on('exit', (code, signal) => {
  if (signal) {
    process.removeAllListeners(signal);
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code);
});
