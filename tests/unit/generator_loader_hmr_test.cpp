// The module loader of `tavik dev --hmr`, run under node against a small
// stand-in for the platform page: its modules (Vite's client, React's
// refresh runtime, the entry) are handed over by a stand-in for import().

#include <gtest/gtest.h>

#include "generator/loader.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;

// node stand-in.cjs <loader> <entry path> <react|other>
constexpr const char* kPageStandIn = R"JS(
const assert = require('node:assert');
const fs = require('node:fs');
const [loaderFile, entryPath, framework] = process.argv.slice(2);
const source = fs.readFileSync(loaderFile, 'utf8').replace(/\bimport\(/g, '__load(');
const origin = 'https://localhost:3000';
const id = 'abcdefghijklmnopabcdefghijklmnop';

// The page: handlers run one after the other, each getting what the one
// before returned.
const handlers = {};
function fire(event) {
  let current = event;
  for (const h of (handlers[event.type] || []).slice()) {
    const r = h(current);
    if (r !== undefined) current = r;
  }
  return current;
}
globalThis.window = globalThis;
// The document is parsed while the plug-ins' scripts run.
const parsed = [];
globalThis.document = {
  readyState: 'loading',
  addEventListener: (name, f) => name === 'DOMContentLoaded' && parsed.push(f),
};
globalThis.nimbase = {
  $PLUGIN_ID: null,
  events: {
    on(types, handler) {
      [].concat(types).forEach((t) => (handlers[t] = handlers[t] || []).push(handler));
      return 'registered';
    },
  },
};

const loads = [];
const hot = {};
const seen = { calls: [] };
let releaseEntry;
const entryArrives = new Promise((resolve) => (releaseEntry = resolve));
globalThis.__load = (url) => {
  loads.push(url.slice(origin.length));
  if (url === origin + '/@vite/client') {
    return Promise.resolve({
      createHotContext: (owner) => ({ on: (name, f) => (hot[name] = f) }),
    });
  }
  if (url === origin + '/@react-refresh') {
    return Promise.resolve({ injectIntoGlobalHook: (w) => (seen.hooked = w === window) });
  }
  if (url === origin + entryPath) {
    return entryArrives.then(() => {
      // The entry's body, as the starters write it.
      seen.refreshReady = typeof window.$RefreshReg$ === 'function' && typeof window.$RefreshSig$ === 'function';
      seen.pluginId = nimbase.$PLUGIN_ID;
      seen.registered = nimbase.events.on(['app.record.detail.show', 'app.record.edit.submit'], (event) => {
        seen.calls.push(event.type + ' ' + event.n);
        return Object.assign({}, event, { handledBy: seen.pluginId });
      });
      return {};
    });
  }
  return Promise.reject(new Error('unexpected module ' + url));
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

(async () => {
  // Each script of the page ends with a microtask checkpoint; another
  // plug-in's script follows, then the page clears the ID and finishes
  // parsing.
  nimbase.$PLUGIN_ID = id;
  new Function(source)();
  await settle();
  nimbase.$PLUGIN_ID = 'ponmlkjihgfedcbaponmlkjihgfedcba';
  await settle();
  nimbase.$PLUGIN_ID = null;
  document.readyState = 'interactive';
  parsed.forEach((f) => f());

  // Before the modules come: two show events (the last one counts) and a
  // submit, which is not kept.
  const first = fire({ type: 'app.record.detail.show', n: 1 });
  assert.deepStrictEqual(first, { type: 'app.record.detail.show', n: 1 });
  fire({ type: 'app.record.detail.show', n: 2 });
  fire({ type: 'app.record.edit.submit', n: 0 });
  releaseEntry();
  await settle();

  assert.strictEqual(seen.pluginId, id, 'the entry runs with the plug-in ID');
  assert.strictEqual(nimbase.$PLUGIN_ID, null, 'the page gets its value back');
  assert.strictEqual(seen.registered, 'registered', "the page's own answer to on()");
  assert.deepStrictEqual(seen.calls, ['app.record.detail.show 2']);

  // Later events reach the handler once, and what it returns goes to the page.
  assert.deepStrictEqual(fire({ type: 'app.record.edit.submit', n: 3 }),
                         { type: 'app.record.edit.submit', n: 3, handledBy: id });
  assert.deepStrictEqual(fire({ type: 'app.record.detail.show', n: 4 }),
                         { type: 'app.record.detail.show', n: 4, handledBy: id });
  await settle();
  assert.deepStrictEqual(seen.calls,
                         ['app.record.detail.show 2', 'app.record.edit.submit 3', 'app.record.detail.show 4']);

  // A hot update runs with the plug-in ID too, also one that overlaps another.
  hot['vite:beforeUpdate']({ updates: [] });
  assert.strictEqual(nimbase.$PLUGIN_ID, id);
  hot['vite:beforeUpdate']({ updates: [] });
  hot['vite:afterUpdate']({ updates: [] });
  assert.strictEqual(nimbase.$PLUGIN_ID, id);
  hot['vite:afterUpdate']({ updates: [] });
  assert.strictEqual(nimbase.$PLUGIN_ID, null);

  if (framework === 'react') {
    assert.deepStrictEqual(loads, ['/@vite/client', '/@react-refresh', entryPath]);
    assert.strictEqual(seen.hooked, true);
    assert.strictEqual(seen.refreshReady, true, 'the preamble ran before the entry');
  } else {
    assert.deepStrictEqual(loads, ['/@vite/client', entryPath]);
    assert.strictEqual(seen.refreshReady, false);
  }
  console.log('ok');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
)JS";

// The page script passed to node sets the plug-in ID only while the loader runs, fires two
// detail.show events and a submit before the entry module resolves, then checks four things. Only
// the last show reaches the entry's handler. The entry saw the plug-in ID while the page gets null
// back. Later handler results flow back out of fire(). Overlapping vite:beforeUpdate/afterUpdate
// pairs keep the ID set until the last afterUpdate.
TEST(HmrLoader, ReplaysShowEventsLendsThePluginIdAndPassesResultsOn) {
  // The flag picks both the loader that is generated and the load order the script asserts: react
  // expects /@vite/client, /@react-refresh, then the entry, with $RefreshReg$ and $RefreshSig$
  // defined first; other expects the client and then the entry only.
  struct Case {
    std::string entry;
    bool react;
  };
  TempDir dir;
  // The page script is written once; only loader.js changes, overwritten on each pass in the same
  // directory.
  dir.write("stand-in.cjs", kPageStandIn);
  for (const Case& c : {Case{"/src/main/main.tsx", true}, Case{"/src/config/main.ts", false}}) {
    // Both cases share the same assertions, so the entry path labels whichever pass fails.
    SCOPED_TRACE(c.entry);
    auto script = hmrLoaderScript(c.entry, c.react);
    // hmrLoaderScript returns a result; ASSERT ends this pass with the error text before the value
    // is dereferenced below.
    ASSERT_TRUE(script) << script.error().text();
    dir.write("loader.js", *script);
    // Argument order matches the script's process.argv.slice(2): loader file, entry path, then
    // "react" or "other". The script rewrites every `import(` in the loader text to `__load(`, so
    // each module request is answered by the page script instead of a server.
    auto r =
        test::runProgram("node", {(dir.path / "stand-in.cjs").string(), (dir.path / "loader.js").string(),
                                  c.entry, c.react ? "react" : "other"});
    // A failed node assert reaches the catch, which prints to stderr and exits with 1, so both
    // streams are shown; success is signalled only by the single "ok" line printed at the very
    // end.
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out, "ok\n");
  }
}

}  // namespace
}  // namespace tavik::generator
