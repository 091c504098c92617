// Driven by dev.sh: node dev.cjs <tavik> <project> <stand-in port> <live_browser.cjs> <runs>
'use strict'
const { spawn, execFileSync } = require('child_process')
const fs = require('fs')
const path = require('path')

const [tavik, project, standinPort, driverPath, runsText] = process.argv.slice(2)
const runs = Number(runsText)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const now = () => Number(process.hrtime.bigint()) / 1e6
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const show = (name, xs) =>
  console.log(`${name.padEnd(44)} median ${median(xs).toFixed(0).padStart(5)} ms  min ${Math.min(...xs)
    .toFixed(0).padStart(5)} ms  max ${Math.max(...xs).toFixed(0).padStart(5)} ms  (${xs.length} runs)`)

function spki(args, input) {
  const sh = 'openssl x509 -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64'
  return execFileSync('sh', ['-c', args + sh], { input }).toString().trim()
}

// A child whose output is collected; waitFor(text, after) resolves when the
// text appears in the output past the given offset.
function collect(child) {
  const c = { text: '' }
  child.stdout.on('data', (d) => { c.text += d })
  child.stderr.on('data', (d) => { c.text += d })
  c.waitFor = async (needle, from = 0, timeoutMs = 120000) => {
    const start = now()
    for (;;) {
      const at = c.text.indexOf(needle, from)
      if (at >= 0) return at + needle.length
      if (now() - start > timeoutMs) throw new Error('timeout waiting for ' + needle + '\n' + c.text)
      await sleep(2)
    }
  }
  return c
}

function browser(trusted) {
  const profile = fs.mkdtempSync('/tmp/tavik-bench-profile-')
  const child = spawn('node', [driverPath, '/usr/bin/chromium', profile, trusted.join(',')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  })
  let buffer = ''
  const queue = []
  child.stdout.on('data', (d) => {
    buffer += d
    for (let nl; (nl = buffer.indexOf('\n')) >= 0; ) {
      const line = buffer.slice(0, nl)
      buffer = buffer.slice(nl + 1)
      queue.shift()(JSON.parse(line))
    }
  })
  const call = (c) => new Promise((resolve) => { queue.push(resolve); child.stdin.write(JSON.stringify(c) + '\n') })
  const close = async () => {
    child.stdin.write('{"cmd":"quit"}\n')
    await new Promise((resolve) => child.on('exit', resolve))
    try { fs.rmSync(profile, { recursive: true, force: true }) } catch {}
  }
  return { call, close }
}

function replace(file, text) {
  fs.writeFileSync(file + '.new', text)
  fs.renameSync(file + '.new', file)
}

async function editUntilShown(b, file, makeText, label) {
  const times = []
  const original = fs.readFileSync(file, 'utf8')
  for (let i = 0; i < runs; i++) {
    const text = `${label} edit ${i} ${Date.now()}`
    const start = now()
    fs.writeFileSync(file, makeText(original, text))
    const r = await b.call({ cmd: 'waitText', text, timeoutMs: 30000 })
    if (!r.ok) throw new Error('page never showed ' + text + ': ' + (r.text || r.error))
    times.push(now() - start)
    await sleep(300)
  }
  fs.writeFileSync(file, original)
  return times
}

async function main() {
  const dev = spawn(tavik, ['dev', '--no-browser'], { cwd: project, stdio: ['ignore', 'pipe', 'pipe'] })
  const out = collect(dev)
  let at = await out.waitFor('ready in')

  // Settings-page redeploy: file write to the finish line.
  const html = path.join(project, 'src/config/index.html')
  const redeploy = []
  const steps = { 'change line': [], packaging: [], upload: [], import: [], 'pause and touch': [] }
  for (let i = 0; i < runs; i++) {
    const start = now()
    replace(html, `<div id="config-root">bench ${i}</div>\n`)
    const marks = []
    // Vite's own lines may come between a step and its mark.
    for (const text of ['が変更されました', ' ✓', ' ✓', ' ✓', '再デプロイ完了。自動リロードします。']) {
      at = await out.waitFor(text, at)
      marks.push(now() - start)
    }
    Object.keys(steps).forEach((k, j) => steps[k].push(marks[j] - (j ? marks[j - 1] : 0)))
    redeploy.push(now() - start)
    await sleep(200)
  }

  // Hot update through the loader in the stand-in's record page.
  const b = browser([
    spki(`openssl s_client -connect localhost:${standinPort} -servername localhost </dev/null 2>/dev/null | `),
    spki('', fs.readFileSync(path.join(project, '.tavik/certs/localhost.pem'))),
  ])
  let r = await b.call({ cmd: 'goto', url: `https://localhost:${standinPort}/n/` })
  if (!r.ok) throw new Error('cannot open the record page: ' + r.error)
  r = await b.call({ cmd: 'waitText', text: 'Hello from tavik!', timeoutMs: 60000 })
  if (!r.ok) throw new Error('record page without the plug-in: ' + r.text)
  const app = path.join(project, 'src/main/App.tsx')
  const swap = (source, text) => source.replace('Hello from tavik!', text)
  const hotTavik = await editUntilShown(b, app, swap, 'tavik')

  dev.kill('SIGINT')
  await out.waitFor('プレビルド', 0, 60000).catch(() => {})
  await new Promise((resolve) => dev.on('exit', resolve))

  // The same edit through `tavik dev --hmr`: the component swapped in place.
  const hmr = spawn(tavik, ['dev', '--no-browser', '--hmr'], { cwd: project, stdio: ['ignore', 'pipe', 'pipe'] })
  const hmrOut = collect(hmr)
  await hmrOut.waitFor('ready in')
  r = await b.call({ cmd: 'goto', url: `https://localhost:${standinPort}/n/` })
  if (!r.ok) throw new Error('cannot open the record page: ' + r.error)
  r = await b.call({ cmd: 'waitText', text: 'Hello from tavik!', timeoutMs: 60000 })
  if (!r.ok) throw new Error('record page without the plug-in (--hmr): ' + r.text)
  const hotModules = await editUntilShown(b, app, swap, 'hmr')
  hmr.kill('SIGINT')
  await hmrOut.waitFor('プレビルド', 0, 60000).catch(() => {})
  await new Promise((resolve) => hmr.on('exit', resolve))

  // The same edit in a bare Vite page: React plug-in, hot module replacement.
  const bare = path.join(project, 'bare')
  fs.mkdirSync(path.join(bare, 'src'), { recursive: true })
  fs.writeFileSync(path.join(bare, 'index.html'),
    '<!doctype html><html><body><div id="root"></div><script type="module" src="/src/main.tsx"></script></body></html>\n')
  fs.writeFileSync(path.join(bare, 'src/main.tsx'),
    "import { createRoot } from 'react-dom/client'\nimport App from './App'\ncreateRoot(document.getElementById('root')!).render(<App />)\n")
  fs.copyFileSync(app, path.join(bare, 'src/App.tsx'))
  fs.writeFileSync(path.join(bare, 'vite.config.ts'),
    "import { defineConfig } from 'vite'\nimport react from '@vitejs/plugin-react'\nexport default defineConfig({ plugins: [react()], server: { port: 3100, strictPort: true } })\n")
  const vite = spawn(path.join(project, 'node_modules/.bin/vite'), [], { cwd: bare, stdio: ['ignore', 'pipe', 'pipe'] })
  const viteOut = collect(vite)
  await viteOut.waitFor('ready in')
  r = await b.call({ cmd: 'goto', url: 'http://localhost:3100/' })
  r = await b.call({ cmd: 'waitText', text: 'Hello from tavik!', timeoutMs: 60000 })
  if (!r.ok) throw new Error('bare page without the component: ' + r.text)
  const hotBare = await editUntilShown(b, path.join(bare, 'src/App.tsx'), swap, 'bare')
  vite.kill('SIGTERM')
  await b.close()

  show('settings-page redeploy (write -> finish line)', redeploy)
  console.log('  goal: under 700 ms (600 ms of fixed pauses)')
  for (const [k, xs] of Object.entries(steps)) show('  ' + k, xs)
  show('hot update, tavik dev record page', hotTavik)
  show('hot update, tavik dev --hmr record page', hotModules)
  show('hot update, bare Vite page (React HMR)', hotBare)
  console.log(`  --hmr against the bare page: ${(median(hotModules) / median(hotBare)).toFixed(1)}x` +
    ' (goal: at most 2x)')
}

main().then(() => process.exit(0), (err) => { console.error(err.message || err); process.exit(1) })
