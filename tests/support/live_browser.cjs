// Drives headless Chromium through the DevTools protocol over a pipe (no
// network port, no npm package): one page, commands as JSON lines on standard
// input, one JSON answer line each on standard output.
//
//   node live_browser.cjs <chromium> <profile dir> [<SPKI hash>,...]
//
// Certificate errors are ignored only for certificates whose public key is
// in the list (base64 SHA-256 of the SubjectPublicKeyInfo).
//
// Commands:
//   {"cmd":"goto","url":U}                      navigate, wait for the load event
//   {"cmd":"waitText","text":T,"timeoutMs":N}   poll the page text (every 10 ms)
//                                               until it holds T; answers the ms waited
//   {"cmd":"text"}                              the page's text
//   {"cmd":"eval","expression":E}               the value of E in the page (JSON)
//   {"cmd":"failedLoads"}                       the requests of the page that failed since
//                                               the last goto: [{url, errorText}]
//   {"cmd":"loads"}                             how many load events the page has had
//   {"cmd":"quit"}
'use strict'
const { spawn } = require('child_process')
const readline = require('readline')

const [chromiumPath, profileDir, spki] = process.argv.slice(2)
const args = [
  '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic', '--remote-debugging-pipe',
  '--user-data-dir=' + profileDir, 'about:blank',
]
if (spki) args.unshift('--ignore-certificate-errors-spki-list=' + spki)
const browser = spawn(chromiumPath, args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] })
const toBrowser = browser.stdio[3]
const fromBrowser = browser.stdio[4]

let nextId = 1
const waiting = new Map()
const listeners = []
let pending = Buffer.alloc(0)
fromBrowser.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk])
  for (let end; (end = pending.indexOf(0)) >= 0; ) {
    const message = JSON.parse(pending.subarray(0, end).toString('utf8'))
    pending = pending.subarray(end + 1)
    if (message.id !== undefined && waiting.has(message.id)) {
      const { resolve, reject } = waiting.get(message.id)
      waiting.delete(message.id)
      if (message.error) reject(new Error(message.error.message))
      else resolve(message.result)
    } else {
      for (const l of listeners.slice()) l(message)
    }
  }
})

function send(method, params = {}, sessionId) {
  const id = nextId++
  const message = { id, method, params }
  if (sessionId) message.sessionId = sessionId
  toBrowser.write(JSON.stringify(message) + '\0')
  return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }))
}

function nextEvent(method, sessionId, timeoutMs) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      listeners.splice(listeners.indexOf(listener), 1)
      reject(new Error('timeout waiting for ' + method))
    }, timeoutMs)
    const listener = (m) => {
      if (m.method === method && m.sessionId === sessionId) {
        clearTimeout(timer)
        listeners.splice(listeners.indexOf(listener), 1)
        resolve(m.params)
      }
    }
    listeners.push(listener)
  })
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

async function main() {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' })
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true })
  await send('Page.enable', {}, sessionId)
  await send('Network.enable', {}, sessionId)

  // Requests that failed (a refused certificate among them), by URL.
  const requestUrls = new Map()
  let failedLoads = []
  listeners.push((m) => {
    if (m.sessionId !== sessionId) return
    if (m.method === 'Network.requestWillBeSent') {
      requestUrls.set(m.params.requestId, m.params.request.url)
    } else if (m.method === 'Network.loadingFailed') {
      failedLoads.push({ url: requestUrls.get(m.params.requestId) || '', errorText: m.params.errorText })
    }
  })
  let loads = 0
  listeners.push((m) => {
    if (m.method === 'Page.loadEventFired' && m.sessionId === sessionId) loads++
  })

  async function pageText() {
    try {
      const r = await send('Runtime.evaluate', {
        expression: 'document.documentElement ? document.documentElement.innerText : ""',
        returnByValue: true,
      }, sessionId)
      return r.result && typeof r.result.value === 'string' ? r.result.value : ''
    } catch {
      return ''  // between two documents
    }
  }

  const answer = (o) => process.stdout.write(JSON.stringify(o) + '\n')
  const rl = readline.createInterface({ input: process.stdin })
  for await (const line of rl) {
    if (!line.trim()) continue
    const c = JSON.parse(line)
    try {
      if (c.cmd === 'goto') {
        failedLoads = []
        const loaded = nextEvent('Page.loadEventFired', sessionId, c.timeoutMs || 30000)
        const r = await send('Page.navigate', { url: c.url }, sessionId)
        if (r.errorText) throw new Error(r.errorText)
        await loaded
        answer({ ok: true })
      } else if (c.cmd === 'waitText') {
        const start = process.hrtime.bigint()
        const limit = c.timeoutMs || 30000
        let text = ''
        for (;;) {
          text = await pageText()
          const ms = Number(process.hrtime.bigint() - start) / 1e6
          if (text.includes(c.text)) { answer({ ok: true, ms }); break }
          if (ms > limit) { answer({ ok: false, text }); break }
          await sleep(10)
        }
      } else if (c.cmd === 'eval') {
        const r = await send('Runtime.evaluate', { expression: c.expression, returnByValue: true }, sessionId)
        answer({ ok: !r.exceptionDetails, value: r.result ? r.result.value : null })
      } else if (c.cmd === 'failedLoads') {
        answer({ ok: true, failed: failedLoads })
      } else if (c.cmd === 'loads') {
        answer({ ok: true, value: loads })
      } else if (c.cmd === 'text') {
        answer({ ok: true, text: await pageText() })
      } else if (c.cmd === 'quit') {
        break
      } else {
        answer({ ok: false, error: 'unknown command ' + c.cmd })
      }
    } catch (err) {
      answer({ ok: false, error: String(err && err.message || err) })
    }
  }
  browser.kill('SIGKILL')
  process.exit(0)
}

browser.on('exit', () => process.exit(0))
main().catch((err) => {
  process.stdout.write(JSON.stringify({ ok: false, error: String(err) }) + '\n')
  browser.kill('SIGKILL')
  process.exit(1)
})
