/*
 * Checks the starter sources a generated project begins with. The vanilla entries run under node
 * against a small simulated page. The framework entries are checked as text: their import block,
 * the wrapper that receives the plug-in id, the per-plug-in root id and the mount call. The last
 * test checks component files, both stylesheets and the settings page markup.
 */
#include <gtest/gtest.h>

#include "generator/project.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;

// Same shape as the project tests' answers but named "starter"; only framework and language vary
// between cases.
project::InitAnswers answersFor(const std::string& framework, const std::string& language) {
  project::InitAnswers a;
  a.projectName = "starter";
  a.framework = test::framework(framework);
  a.language = test::language(language);
  a.targetDesktop = true;
  return a;
}

// Substring test used by the text checks below.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs an entry script under node with a small stand-in for the page: the
// `nimbase` global and a document whose elements support appendChild and
// querySelector by id. Import lines are dropped (vanilla imports only CSS).
constexpr const char* kPageStandIn = R"JS(
const assert = require('node:assert');
const fs = require('node:fs');
const [entry, kind] = process.argv.slice(2);
const source = fs.readFileSync(entry, 'utf8').replace(/^import .*$/gm, '');
const print = console.log;
const logged = [];
console.log = (...args) => logged.push(args);

class Element {
  constructor(tag) { this.tagName = tag; this.id = ''; this.innerHTML = ''; this.children = []; }
  appendChild(child) { this.children.push(child); return child; }
  querySelector(selector) {
    for (const c of this.children) {
      if ('#' + c.id === selector) return c;
      const found = c.querySelector(selector);
      if (found) return found;
    }
    return null;
  }
}
const handlers = [];
const configRequests = [];
let headerSpace = new Element('div');
let configRoot = new Element('div');
globalThis.document = {
  createElement: (tag) => new Element(tag),
  getElementById: (id) => {
    if (id === 'config-root') return configRoot;
    for (const root of [headerSpace, configRoot]) {
      const found = root && root.querySelector('#' + id);
      if (found) return found;
    }
    return null;
  },
};
// Two plug-ins made from the same starter run on one page.
const ids = ['abcdefghijklmnopabcdefghijklmnop', 'ponmlkjihgfedcbaponmlkjihgfedcba'];
globalThis.nimbase = {
  $PLUGIN_ID: null,
  events: { on: (types, handler) => handlers.push({ types, handler }) },
  app: { getHeaderSpaceElement: () => headerSpace },
  plugin: { app: { getConfig: (id) => { configRequests.push(id); return {}; } } },
};
const runAs = (id) => { nimbase.$PLUGIN_ID = id; new Function(source)(); };

if (kind === 'main') {
  ids.forEach(runAs);
  assert.strictEqual(handlers.length, 2);
  const event = { type: 'app.record.index.show', record: {} };
  for (const h of handlers) {
    assert.deepStrictEqual(h.types, ['app.record.index.show', 'app.record.detail.show']);
    assert.strictEqual(h.handler(event), event);
    assert.strictEqual(h.handler(event), event);  // a second show event
  }
  assert.deepStrictEqual(headerSpace.children.map((c) => [c.tagName, c.id, c.innerHTML]),
                         ids.map((id) => ['div', 'tavik-main-root-' + id, '<h1>Hello from tavik!</h1>']));
  assert.deepStrictEqual(configRequests, [ids[0], ids[0], ids[1], ids[1]]);
  assert.strictEqual(logged.length, 4);
  assert.deepStrictEqual(logged[0], ['プラグインの設定:', {}]);
  headerSpace = null;  // a screen without a header space
  assert.strictEqual(handlers[0].handler(event), event);
} else {
  ids.forEach(runAs);
  runAs(ids[0]);  // the same plug-in again adds nothing
  assert.deepStrictEqual(configRoot.children.map((c) => [c.id, c.innerHTML]),
                         ids.map((id) => ['tavik-config-root-' + id,
                                          '<h1>プラグイン設定</h1><p>設定画面のコンテンツをここに実装してください</p>']));
  assert.deepStrictEqual(configRequests, [ids[0], ids[1], ids[0]]);
  assert.deepStrictEqual(logged[0], ['プラグインの設定:', {}]);
  configRoot = null;  // no mount point: nothing happens
  runAs(ids[1]);
}
print('ok');
)JS";

TEST(GeneratorStarters, VanillaEntriesRunAgainstAPage) {
  TempDir dir;
  ASSERT_TRUE(generateProject(dir.path, answersFor("vanilla", "javascript")));
  dir.write("stand-in.cjs", kPageStandIn);
  for (const char* kind : {"main", "config"}) {
    auto r = test::runProgram(
        "node", {(dir.path / "stand-in.cjs").string(), (dir.path / "src" / kind / "main.js").string(), kind});
    EXPECT_EQ(r.status, 0) << kind << "\n" << r.err;
    EXPECT_EQ(r.out, "ok\n") << kind;
  }
}

// Each framework entry must start with its import block, wrap its body in a function called with
// nimbase.$PLUGIN_ID, read the plug-in's config by that id, and never construct the component with
// new.
TEST(GeneratorStarters, FrameworkEntriesMountTheirComponent) {
  struct Case {
    std::string framework, language;
    std::vector<std::string> imports;
    std::string mainMount, configMount;
  };
  const Case cases[] = {
      {"react",
       "typescript",
       {"import { createRoot } from 'react-dom/client';\nimport App from './App';\nimport './style.css';\n"},
       "createRoot(container).render(<App />);",
       "createRoot(root).render(<App />);"},
      {"react",
       "javascript",
       {"import { createRoot } from 'react-dom/client';\nimport App from './App';\nimport './style.css';\n"},
       "createRoot(container).render(<App />);",
       "createRoot(root).render(<App />);"},
      {"vue",
       "javascript",
       {"import { createApp } from 'vue';\nimport App from './App.vue';\nimport './style.css';\n"},
       "createApp(App).mount(container);",
       "createApp(App).mount(root);"},
      // Svelte 5 components are functions: mount() instead of `new App(...)`.
      {"svelte",
       "typescript",
       {"import { mount } from 'svelte';\nimport App from './App.svelte';\nimport './style.css';\n"},
       "mount(App, { target: container });",
       "mount(App, { target: root });"},
      {"svelte",
       "javascript",
       {"import { mount } from 'svelte';\nimport App from './App.svelte';\nimport './style.css';\n"},
       "mount(App, { target: container });",
       "mount(App, { target: root });"},
      {"vanilla",
       "typescript",
       {"import './style.css';\n"},
       "container.innerHTML = '<h1>Hello from tavik!</h1>';",
       "root.innerHTML ="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framework + "/" + c.language);
    TempDir dir;
    ASSERT_TRUE(generateProject(dir.path, answersFor(c.framework, c.language)));
    const auto framework = test::framework(c.framework);
    const auto language = test::language(c.language);
    const std::string mainEntry =
        test::readText(dir.path.string() + getEntryPath(framework, language, "main"));
    const std::string configEntry =
        test::readText(dir.path.string() + getEntryPath(framework, language, "config"));
    for (const auto* text : {&mainEntry, &configEntry}) {
      // rfind from position 0 matches only at the start, so the file must begin with the import
      // block; only imports[0] is used.
      EXPECT_EQ(text->rfind(c.imports[0], 0), 0u) << *text;
      EXPECT_TRUE(has(*text, "})(nimbase.$PLUGIN_ID);\n"));
      EXPECT_TRUE(has(*text, "const config = nimbase.plugin.app.getConfig(PLUGIN_ID);"));
      EXPECT_FALSE(has(*text, "new App"));
    }
    EXPECT_TRUE(has(mainEntry, "nimbase.events.on(['app.record.index.show', 'app.record.detail.show']"));
    // Each plug-in mounts into an element of its own.
    EXPECT_TRUE(has(mainEntry, "const rootId = 'tavik-main-root-' + PLUGIN_ID;"));
    // The main entry skips mounting when its root is already in the header space, which keeps a
    // second show event from adding a second root.
    EXPECT_TRUE(has(mainEntry, "!headerSpace.querySelector('#' + rootId)"));
    EXPECT_TRUE(has(configEntry, "const rootId = 'tavik-config-root-' + PLUGIN_ID;"));
    EXPECT_TRUE(has(mainEntry, c.mainMount)) << mainEntry;
    // The settings page mounts under the config-root element that the config index.html provides.
    EXPECT_TRUE(has(configEntry, "document.getElementById('config-root')"));
    EXPECT_TRUE(has(configEntry, c.configMount)) << configEntry;
  }
}

// Checks component files, both stylesheets and the settings page markup; vanilla writes no
// component file, so it has no case here.
TEST(GeneratorStarters, ComponentsStylesAndSettingsPage) {
  struct Case {
    std::string framework, language, component;
    std::vector<std::string> mainParts, configParts;
  };
  const Case cases[] = {
      {"react",
       "javascript",
       "App.jsx",
       {"export default function App() {", "<div className=\"tavik-main-root\">",
        "<h1>Hello from tavik!</h1>"},
       {"export default function App() {", "<div>\n", "<h1>プラグイン設定</h1>",
        "<p>設定画面のコンテンツをここに実装してください</p>"}},
      {"vue",
       "javascript",
       "App.vue",
       {"<template>\n  <div class=\"tavik-main-root\">\n    <h1>Hello from tavik!</h1>\n",
        "</template>\n\n<script setup lang=\"ts\">\n</script>\n"},
       {"<template>\n  <div>\n    <h1>プラグイン設定</h1>\n", "<script setup lang=\"ts\">\n</script>\n"}},
      {"svelte",
       "typescript",
       "App.svelte",
       {"<script lang=\"ts\">\n</script>\n\n<div class=\"tavik-main-root\">\n  <h1>Hello from "
        "tavik!</h1>\n</div>\n"},
       {"<script lang=\"ts\">\n</script>\n\n<div>\n  <h1>プラグイン設定</h1>\n"}},
      {"svelte",
       "javascript",
       "App.svelte",
       {"<script>\n</script>\n\n<div class=\"tavik-main-root\">\n  <h1>Hello from tavik!</h1>\n</div>\n"},
       {"<script>\n</script>\n\n<div>\n  <h1>プラグイン設定</h1>\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framework + "/" + c.language);
    TempDir dir;
    ASSERT_TRUE(generateProject(dir.path, answersFor(c.framework, c.language)));
    const std::string mainComponent = dir.read("src/main/" + c.component);
    const std::string configComponent = dir.read("src/config/" + c.component);
    // Parts are substrings, so each may span several lines with their exact newlines and
    // indentation.
    for (const auto& p : c.mainParts) EXPECT_TRUE(has(mainComponent, p)) << p << "\n" << mainComponent;
    for (const auto& p : c.configParts) EXPECT_TRUE(has(configComponent, p)) << p << "\n" << configComponent;
    // The class that the main stylesheet targets appears only in the main component.
    EXPECT_FALSE(has(configComponent, "tavik-main-root"));
    EXPECT_EQ(dir.read("src/main/style.css"),
              "/* メインスタイル */\n.tavik-main-root {\n  padding: 16px;\n}\n");
    // The settings stylesheet targets the id of the div written to index.html.
    EXPECT_EQ(dir.read("src/config/style.css"),
              "/* 設定画面スタイル */\n#config-root {\n  padding: 16px;\n}\n");
    EXPECT_EQ(dir.read("src/config/index.html"), "<div id=\"config-root\"></div>\n");
  }
}

}  // namespace
}  // namespace tavik::generator
