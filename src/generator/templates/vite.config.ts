import { defineConfig, build, loadConfigFromFile, mergeConfig } from 'vite'
import path from 'path'
import fs from 'fs'
import { fileURLToPath } from 'url'
{{pluginImport}}

// この設定ファイルは .tavik フォルダの中にあるので、プロジェクトフォルダはその親フォルダ
const configDir = path.dirname(fileURLToPath(import.meta.url))
const projectRoot = path.resolve(configDir, '..')

// Vite 8 のバンドラー Rolldown は、package.json の browser フィールドで false に
// 割り当てられたファイルを外部化プロキシに置き換える。このプロキシはプロパティに
// アクセスした時点で実行時エラーを投げるため、割り当てを空のシムファイルへ差し替える。
function patchBrowserFalse() {
  const targets = [
    {
      pkg: 'object-inspect',
      entry: './util.inspect.js',
      shim: 'util.inspect.browser.js',
      content: 'module.exports = {};\n',
    },
  ]
  for (const target of targets) {
    try {
      const pkgDir = path.join(projectRoot, 'node_modules', target.pkg)
      const pkgJsonPath = path.join(pkgDir, 'package.json')
      const pkgJson = JSON.parse(fs.readFileSync(pkgJsonPath, 'utf-8'))
      const browser = pkgJson.browser
      if (browser && typeof browser === 'object' && browser[target.entry] === false) {
        fs.writeFileSync(path.join(pkgDir, target.shim), target.content)
        browser[target.entry] = './' + target.shim
        fs.writeFileSync(pkgJsonPath, JSON.stringify(pkgJson, null, 2) + '\n')
      }
    } catch {
      // 未インストールのパッケージや読めない package.json は無視する
    }
  }
}

patchBrowserFalse()

// ローカル HTTPS 証明書 (tavik init が生成する)
const certDir = path.join(configDir, 'certs')
const certKeyPath = path.join(certDir, 'localhost-key.pem')
const certCertPath = path.join(certDir, 'localhost.pem')

function readJson(file: string): any {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf-8'))
  } catch {
    return undefined
  }
}

// プロジェクト直下に利用者が置く Vite 設定。あればこの設定に mergeConfig で重ねる
// (プラグインはこの設定のものの後に並ぶ)。tavik はこのファイルを書かない
const userConfigNames = ['vite.config.ts', 'vite.config.mts', 'vite.config.js', 'vite.config.mjs']

async function loadUserViteConfig(env: any): Promise<any> {
  for (const name of userConfigNames) {
    const file = path.join(projectRoot, name)
    if (!fs.existsSync(file)) {
      continue
    }
    const loaded = await loadConfigFromFile(env, file, projectRoot, 'silent')
    return loaded ? loaded.config : {}
  }
  return {}
}

// tavik dev --hmr が付ける環境変数。ページは開発サーバーのモジュールをそのまま読み込み、
// ソースの変更は Vite 自身の HMR が差し替える (受け入れるモジュールがなければ Vite がリロードする)
const hmrMode = process.env.TAVIK_HMR === '1'

// 開発環境の nimbase ドメイン: .tavik/config.json、なければ loader.meta.json から読む
function getNimbaseDomain(): string {
  const config = readJson(path.join(configDir, 'config.json'))
  const devDomain = config?.nimbase?.dev?.domain
  if (typeof devDomain === 'string' && devDomain !== '') {
    return devDomain
  }
  const meta = readJson(path.join(configDir, 'managed', 'loader.meta.json'))
  const metaDomain = meta?.nimbase?.domain
  if (typeof metaDomain === 'string' && metaDomain !== '') {
    return metaDomain
  }
  return ''
}

// 開発環境のページのオリジン。ドメインが分からなければ空文字列
function getNimbaseOrigin(): string {
  const domain = getNimbaseDomain()
  return domain ? 'https://' + domain : ''
}

// 開発サーバーが決して配信しないファイル: tavik の管理フォルダ .tavik (署名鍵と設定)、
// .env、レジストリのトークンを持つ .npmrc と .yarnrc.yml、鍵と証明書。Vite の server.fs.deny
// に渡し、同じ規則を下のミドルウェアでも確かめる
const deniedFiles = [
  '.env',
  '.env.*',
  '.npmrc',
  '.yarnrc.yml',
  '*.{ppk,pem,key,crt,cer,der,csr,p12,pfx}',
  '**/.tavik/**',
  '**/.git/**',
]
const deniedFolderNames = ['.tavik', '.git']
const deniedFileNames = ['.npmrc', '.yarnrc.yml']
const deniedExtensions = ['.ppk', '.pem', '.key', '.crt', '.cer', '.der', '.csr', '.p12', '.pfx']

// パスの 1 要素が配信しないファイルやフォルダを指すか。大文字小文字を区別しないファイル
// システムと、末尾のドットや空白を無視するファイルシステムの両方に備える
function isDeniedName(part: string): boolean {
  const name = part.toLowerCase().replace(/[. ]+$/, '')
  if (name === '') {
    return false
  }
  if (deniedFolderNames.includes(name) || deniedFileNames.includes(name) || name.startsWith('.env')) {
    return true
  }
  return deniedExtensions.some((ext) => name.endsWith(ext))
}

// パーセントエンコードを変化しなくなるまで繰り返し解く。不正なエンコードは undefined
function decodeFully(text: string): string | undefined {
  let current = text
  for (let i = 0; i < 8; i++) {
    let next: string
    try {
      next = decodeURIComponent(current)
    } catch {
      return undefined
    }
    if (next === current) {
      return current
    }
    current = next
  }
  return undefined
}

// 要求が配信しないファイルを指すか。解いた URL のすべての要素 (クエリも含む) を名前で
// 確かめ、さらに指すファイルの実体 (シンボリックリンクの先) がプロジェクトの中で
// 拒否するフォルダにないかを確かめる
function isProtectedRequest(rawUrl: string): boolean {
  const decoded = decodeFully(rawUrl)
  if (decoded === undefined) {
    return true
  }
  const text = decoded.replace(/\\/g, '/')
  if (text.split(/[/?#&;=:]/).some(isDeniedName)) {
    return true
  }
  const urlPath = text.split(/[?#]/)[0]
  const filePath = urlPath.startsWith('/@fs/')
    ? path.resolve(urlPath.slice('/@fs'.length).replace(/^\/([a-zA-Z]:)/, '$1'))
    : path.join(projectRoot, path.normalize('/' + urlPath))
  let realFile: string
  try {
    realFile = fs.realpathSync.native(filePath)
  } catch {
    return false
  }
  let realRoot = projectRoot
  try {
    realRoot = fs.realpathSync.native(projectRoot)
  } catch {
    // プロジェクトフォルダはそのまま使う
  }
  const relative = path.relative(realRoot, realFile)
  const parts = relative.startsWith('..') || path.isAbsolute(relative) ? [path.basename(realFile)] : relative.split(path.sep)
  return parts.some(isDeniedName)
}

// Vite がエラー表示からファイルを開く /__open-in-editor を、ほかのオリジンのページ
// (開発環境のページを含む) から呼ばせない。ブラウザは Sec-Fetch-Site と Origin で送り元を示す
function isForeignEditorRequest(req: any): boolean {
  const url = String(req.url || '')
  const pathname = (decodeFully(url) ?? url).split(/[?#]/)[0].toLowerCase()
  if (!pathname.startsWith('/__open-in-editor')) {
    return false
  }
  const site = req.headers?.['sec-fetch-site']
  if (typeof site === 'string' && site !== 'same-origin' && site !== 'none') {
    return true
  }
  const origin = req.headers?.origin
  const host = req.headers?.host
  return typeof origin === 'string' && origin.toLowerCase() !== ('https://' + String(host)).toLowerCase() &&
    origin.toLowerCase() !== ('http://' + String(host)).toLowerCase()
}

// 最初に動くミドルウェア: 配信しないファイルへの要求を、どの書き方でも 403 で断る
function denyProtectedFiles(req: any, res: any, next: any) {
  if (isProtectedRequest(String(req.url || '')) || isForeignEditorRequest(req)) {
    // Vite's own cors middleware may have allowed the development origin already
    res.removeHeader('Access-Control-Allow-Origin')
    res.statusCode = 403
    res.setHeader('Content-Type', 'text/plain; charset=utf-8')
    res.end('Forbidden')
    return
  }
  next()
}

// 開発用ローダーが開発環境のページから読み込むルート: スクリプト、設定画面の HTML と
// Vite のクライアント (/@vite/client とそれが読み込む /@vite/env)
function isLoaderRoute(url: string): boolean {
  return url === '/main.js' || url === '/config.js' || url === '/config.html' || url.startsWith('/@vite/')
}

// ローダーのルートにだけクロスオリジンの読み込みを許す。開発環境のドメインが分かれば
// そのオリジンだけに、分からなければ (ローダーがどこから読むか不明なので) どこからでも
function allowLoaderOrigin(req: any, res: any) {
  const allowed = getNimbaseOrigin()
  if (!allowed) {
    res.setHeader('Access-Control-Allow-Origin', '*')
    return
  }
  res.setHeader('Vary', 'Origin')
  const origin = req.headers?.origin
  if (typeof origin === 'string' && origin.toLowerCase() === allowed.toLowerCase()) {
    res.setHeader('Access-Control-Allow-Origin', origin)
  }
}

function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;')
}

// 証明書を許可したブラウザに表示するページ。ドメインが分かれば nimbase へ移動する
function devServerPage(): string {
  const domain = getNimbaseDomain()
  const target = domain ? 'https://' + domain + '/n/' : ''
  const link = target ? `\n      <a href="${escapeHtml(target)}">nimbaseを開く</a>` : ''
  const redirect = target
    ? `\n    <script>\n      setTimeout(function () {\n        window.location.href = ${JSON.stringify(target).replace(/</g, '\\u003c')}\n      }, 2000)\n    </script>`
    : ''
  return `{{devServerPage}}`
}

// ビルドで出力された CSS を、スクリプトの実行時に style 要素として追加するコード
function cssInjector(kind: string, css: string): string {
  return (
    '(function () {\n' +
    "  var style = document.createElement('style');\n" +
    '  style.setAttribute(\'data-tavik-entry\', ' + JSON.stringify(kind) + ');\n' +
    '  style.textContent = ' + JSON.stringify(css) + ';\n' +
    '  document.head.appendChild(style);\n' +
    '})();\n'
  )
}

// ビルドエラーを、ページのエラーオーバーレイ (Vite の error メッセージ) と
// ファイル名・位置つきの 1 行のログにまとめる
function buildErrorReport(err: any) {
  const first = Array.isArray(err?.errors) && err.errors.length > 0 ? err.errors[0] : err
  const plain = (text: any) => String(text ?? '').replace(/\x1b\[[0-9;]*m/g, '')
  const message = plain(first?.message ?? err)
    .split('\n')[0]
    .replace(/^\[[^\]]*\]\s*/, '')
  const file = String(first?.loc?.file ?? first?.id ?? '')
  const loc = first?.loc ? { file, line: first.loc.line, column: first.loc.column + 1 } : undefined
  const where = file ? path.relative(projectRoot, file) + (loc ? `:${loc.line}:${loc.column}` : '') : ''
  // Rolldown の "12: コード" 形式を、オーバーレイが表示する " 12 | コード" 形式にする
  const lines = plain(first?.frame).split('\n')
  const numbered = lines.map((l) => /^(\d+): ?/.exec(l))
  const width = Math.max(0, ...numbered.map((m) => (m ? m[1].length : 0)))
  const prefix = Math.max(0, ...numbered.map((m) => (m ? m[0].length : 0)))
  const frame = lines
    .map((l, i) => {
      const m = numbered[i]
      if (m) return `${m[1].padStart(width)} | ${l.slice(m[0].length)}`
      return l.trim() ? `${' '.repeat(width)} | ${l.slice(prefix)}` : l
    })
    .join('\n')
  return {
    line: `[tavik] ビルドエラー: ${where ? where + ' ' : ''}${message}`,
    payload: {
      type: 'error',
      err: { message, stack: '', id: file, frame, plugin: first?.plugin, loc },
    },
  }
}

// エントリーを要求されたときに 1 本の IIFE スクリプトへビルドして返すミドルウェア
function tavikMiddleware() {
  const cache = new Map<string, string>()

  async function buildEntry(kind: string, entryPath: string, plugins: any[]) {
    // 利用者の設定 (プラグイン、resolve.alias など) もビルドごとに読み直して重ねる。
    // 開発サーバーとビルドの設定はここでは使わない
    const userConfig = { ...(await loadUserViteConfig({ command: 'build', mode: 'development' })) }
    delete userConfig.server
    delete userConfig.preview
    delete userConfig.build
    const base = mergeConfig({ configFile: false, root: projectRoot, plugins: plugins.filter(Boolean) }, userConfig)
    const result: any = await build({
      ...base,
      configFile: false,
      root: projectRoot,
      logLevel: 'silent',
      build: {
        write: false,
        minify: false,
        // CSS を別のアセットとして受け取り、下でスクリプトに埋め込む
        cssCodeSplit: false,
        rolldownOptions: {
          input: entryPath,
          output: {
            format: 'iife',
            entryFileNames: '[name].js',
          },
        },
      },
    })
    const outputs = Array.isArray(result) ? result : [result]
    const items: any[] = outputs[0] && Array.isArray(outputs[0].output) ? outputs[0].output : []
    const chunk = items.find((item) => item.type === 'chunk')
    if (!chunk || !chunk.code) {
      return
    }
    // 開発中もエントリーが読み込むスタイルをページに反映する
    const css = items
      .filter((item) => item.type === 'asset' && String(item.fileName).endsWith('.css'))
      .map((item) => (typeof item.source === 'string' ? item.source : new TextDecoder().decode(item.source)))
      .join('\n')
    cache.set(kind, css ? cssInjector(kind, css) + chunk.code : chunk.code)
  }

  return {
    name: 'tavik-middleware',
    // 他のプラグインより先にミドルウェアを登録し、配信しないファイルを最初に断る
    enforce: 'pre',
    // コマンドラインの --minify false (設定内では文字列 'false' のこともある) を
    // rolldownOptions.output.minify にも反映する。反映しないとオブジェクト指定が優先される
    config(userConfig: any) {
      const minify = userConfig?.build?.minify
      if (minify === false || minify === 'false') {
        return {
          build: {
            minify: false,
            rolldownOptions: {
              output: {
                minify: false,
              },
            },
          },
        }
      }
    },
    // 利用者の設定のプラグインが順序 pre のフックを持っていても、配信しないファイルを断る
    // ミドルウェアが最初に動くように、このフックも pre にする
    configureServer: {
      order: 'pre',
      handler(server: any) {
        let buildError: any
        server.ws.on('connection', (socket: any) => {
          if (buildError) socket.send(JSON.stringify(buildError))
        })
        server.watcher.on('change', (file: string) => {
          const normalized = file.replace(/\\/g, '/')
          if (normalized.includes('src/config') && normalized.endsWith('.html')) {
            server.config.logger.info('[tavik] HTML change detected, waiting for redeploy...')
            return
          }
          // HMR でも、以前のローダー (--skip-deploy のとき) がスクリプトを読み込んだページはリロードする
          const reload = !hmrMode || cache.size > 0
          cache.clear()
          if (reload) {
            server.ws.send({ type: 'full-reload' })
          }
        })

        server.middlewares.use(denyProtectedFiles)

        server.middlewares.use(async (req: any, res: any, next: any) => {
          const url = String(req.url || '').split('?')[0]

          if (isLoaderRoute(url)) {
            allowLoaderOrigin(req, res)
          }

          if (url === '/' || url === '/index.html') {
            res.setHeader('Content-Type', 'text/html; charset=utf-8')
            res.end(devServerPage())
            return
          }

          if (url === '/config.html') {
            try {
              const html = fs.readFileSync(path.join(projectRoot, 'src', 'config', 'index.html'), 'utf-8')
              res.setHeader('Content-Type', 'text/html; charset=utf-8')
              res.end(html)
            } catch (err) {
              console.error('Config HTML read error:', err)
              next()
            }
            return
          }

          if (url === '/main.js' || url === '/config.js') {
            const kind = url === '/main.js' ? 'main' : 'config'
            const entryPath = path.join(projectRoot, 'src', kind, 'main{{entryExtension}}')
            try {
              if (!cache.has(kind)) {
                await buildEntry(kind, entryPath, [{{middlewarePlugins}}])
              }
            } catch (err) {
              const report = buildErrorReport(err)
              server.config.logger.error(report.line)
              // ページを読み込み直した直後でまだ接続していないブラウザにも、接続時に届ける
              buildError = report.payload
              server.ws.send(buildError)
              next()
              return
            }
            buildError = undefined
            const code = cache.get(kind)
            if (!code) {
              next()
              return
            }
            res.setHeader('Content-Type', 'application/javascript')
            res.end(code)
            return
          }

          next()
        })
      },
    },
  }
}

// VITE_BUILD_ENTRY=config なら設定画面、それ以外はレコード画面のスクリプトをビルドする
const isConfigBuild = process.env.VITE_BUILD_ENTRY === 'config'

// tavik が管理する設定。下で利用者の設定と重ねる
const managedConfig = {
  plugins: [{{plugins}}],
  root: projectRoot,
  // tavik の開始時の表示 (プラグインID、開くページ) を消さない
  clearScreen: false,
  server: {
    port: 3000,
    // HMR ではページのオリジンが nimbase なので、モジュールが参照するアセットの URL を開発サーバーに向ける
    origin: hmrMode ? (fs.existsSync(certKeyPath) && fs.existsSync(certCertPath) ? 'https' : 'http') + '://localhost:3000' : undefined,
    // ローダーはこのポートから読み込むため、使用中でもほかのポートへ移らない
    strictPort: true,
    https:
      fs.existsSync(certKeyPath) && fs.existsSync(certCertPath)
        ? {
            key: fs.readFileSync(certKeyPath),
            cert: fs.readFileSync(certCertPath),
          }
        : undefined,
    // Vite 自身のクロスオリジン許可は開発環境のオリジンだけ (ローダーのルートは上のミドルウェアが許す)
    cors: {
      origin: (origin: string | undefined, callback: (err: Error | null, allow?: boolean) => void) => {
        const allowed = getNimbaseOrigin()
        callback(null, Boolean(allowed && origin && origin.toLowerCase() === allowed.toLowerCase()))
      },
    },
    fs: {
      deny: deniedFiles,
    },
    watch: {
      ignored: ['**/src/config/index.html'],
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: !isConfigBuild,
    rolldownOptions: {
      input: isConfigBuild
        ? { config: path.resolve(projectRoot, 'src/config/main{{entryExtension}}') }
        : { main: path.resolve(projectRoot, 'src/main/main{{entryExtension}}') },
      output: {
        format: 'iife',
        entryFileNames: '[name].js',
        assetFileNames: isConfigBuild ? 'config.[ext]' : 'main.[ext]',
        // console 呼び出しと debugger 文を取り除いて圧縮する
        minify: {
          compress: {
            dropConsole: true,
            dropDebugger: true,
          },
        },
      },
    },
    cssCodeSplit: false,
  },
}

export default defineConfig(async (env) => mergeConfig(managedConfig, await loadUserViteConfig(env)))
