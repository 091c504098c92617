#include "generator/starters.hpp"

#include <utility>

#include "project/paths.hpp"
#include "sys/files.hpp"

namespace tavik::generator {
namespace {

namespace fs = std::filesystem;
using project::Framework;
using project::Language;

constexpr std::string_view kMainHeading = "Hello from tavik!";
constexpr std::string_view kConfigHeading = "プラグイン設定";
constexpr std::string_view kConfigParagraph = "設定画面のコンテンツをここに実装してください";

bool isTypeScriptFile(Framework framework, Language language) {
  auto ext = project::entryExtension(framework, language);
  return ext == ".ts" || ext == ".tsx";
}

std::string imports(Framework framework) {
  std::string out;
  if (framework == Framework::kReact) {
    out += "import { createRoot } from 'react-dom/client';\n";
    out += "import App from './App';\n";
  } else if (framework == Framework::kVue) {
    out += "import { createApp } from 'vue';\n";
    out += "import App from './App.vue';\n";
  } else if (framework == Framework::kSvelte) {
    out += "import { mount } from 'svelte';\n";
    out += "import App from './App.svelte';\n";
  }
  out += "import './style.css';\n";
  return out;
}

// The statement that fills `target` with the page's content.
std::string mountStatement(Framework framework, std::string_view target, bool mainPage) {
  std::string t(target);
  if (framework == Framework::kReact) return "createRoot(" + t + ").render(<App />);";
  if (framework == Framework::kVue) return "createApp(App).mount(" + t + ");";
  // Svelte 5 components are functions, not classes: mount them with mount().
  if (framework == Framework::kSvelte) return "mount(App, { target: " + t + " });";
  if (mainPage) return t + ".innerHTML = '<h1>" + std::string(kMainHeading) + "</h1>';";
  return t + ".innerHTML =\n        '<h1>" + std::string(kConfigHeading) + "</h1><p>" +
         std::string(kConfigParagraph) + "</p>';";
}

// The opening lines after the imports: TypeScript entries find the global
// `nimbase` typed in src/nimbase.d.ts, JavaScript ones name it for ESLint.
std::string wrapperStart(bool ts) {
  std::string out = ts ? "" : "/* global nimbase */\n\n";
  out += ts ? "(function (PLUGIN_ID: string) {\n" : "(function (PLUGIN_ID) {\n";
  return out;
}

// The element the page's content is mounted into is named after the plug-in,
// so that plug-ins made from these starters never mistake another one's
// element for their own.
std::string rootIdDeclaration(std::string_view prefix) {
  return "  // このプラグインの表示先 (ほかのプラグインと重ならないよう、IDをプラグインIDから作ります)\n"
         "  const rootId = '" +
         std::string(prefix) + "' + PLUGIN_ID;\n\n";
}

// Reads the plug-in settings into `config` and shows them on the console
// (development builds only: production builds drop console calls).
std::string readConfig(const std::string& indent) {
  return indent + "// プラグインの設定 (必要に応じて使ってください)\n" + indent +
         "const config = nimbase.plugin.app.getConfig(PLUGIN_ID);\n" + indent +
         "console.log('プラグインの設定:', config);\n";
}

std::string mainEntry(Framework framework, Language language) {
  const bool ts = isTypeScriptFile(framework, language);
  std::string out = imports(framework);
  out += "\n";
  out += wrapperStart(ts);
  out += rootIdDeclaration("tavik-main-root-");
  out += "  nimbase.events.on(['app.record.index.show', 'app.record.detail.show'], function (event) {\n";
  out += readConfig("    ");
  out += "\n";
  out += "    const headerSpace = nimbase.app.getHeaderSpaceElement();\n";
  out += "    if (headerSpace && !headerSpace.querySelector('#' + rootId)) {\n";
  out += "      const container = document.createElement('div');\n";
  out += "      container.id = rootId;\n";
  out += "      headerSpace.appendChild(container);\n";
  out += "      " + mountStatement(framework, "container", true) + "\n";
  out += "    }\n";
  out += "    return event;\n";
  out += "  });\n";
  out += "})(nimbase.$PLUGIN_ID);\n";
  return out;
}

std::string configEntry(Framework framework, Language language) {
  const bool ts = isTypeScriptFile(framework, language);
  std::string out = imports(framework);
  out += "\n";
  out += wrapperStart(ts);
  out += rootIdDeclaration("tavik-config-root-");
  out += readConfig("  ");
  out += "\n";
  out += "  const page = document.getElementById('config-root');\n";
  out += "  if (page && !document.getElementById(rootId)) {\n";
  out += "    const root = document.createElement('div');\n";
  out += "    root.id = rootId;\n";
  out += "    page.appendChild(root);\n";
  std::string mount = mountStatement(framework, "root", false);
  // The vanilla statement is laid out for the deeper nesting of the record
  // screen; one level less here.
  if (auto pos = mount.find("\n        "); pos != std::string::npos) mount.replace(pos, 9, "\n      ");
  out += "    " + mount + "\n";
  out += "  }\n";
  out += "})(nimbase.$PLUGIN_ID);\n";
  return out;
}

std::string reactComponent(bool mainPage) {
  std::string out = "export default function App() {\n  return (\n";
  if (mainPage) {
    out += "    <div className=\"tavik-main-root\">\n";
    out += "      <h1>" + std::string(kMainHeading) + "</h1>\n";
  } else {
    out += "    <div>\n";
    out += "      <h1>" + std::string(kConfigHeading) + "</h1>\n";
    out += "      <p>" + std::string(kConfigParagraph) + "</p>\n";
  }
  out += "    </div>\n  );\n}\n";
  return out;
}

// The markup shared by the Vue template and the Svelte component, indented by `indent`.
std::string componentMarkup(bool mainPage, const std::string& indent) {
  std::string out;
  if (mainPage) {
    out += indent + "<div class=\"tavik-main-root\">\n";
    out += indent + "  <h1>" + std::string(kMainHeading) + "</h1>\n";
  } else {
    out += indent + "<div>\n";
    out += indent + "  <h1>" + std::string(kConfigHeading) + "</h1>\n";
    out += indent + "  <p>" + std::string(kConfigParagraph) + "</p>\n";
  }
  out += indent + "</div>\n";
  return out;
}

std::string vueComponent(bool mainPage) {
  return "<template>\n" + componentMarkup(mainPage, "  ") +
         "</template>\n\n<script setup lang=\"ts\">\n</script>\n";
}

// TypeScript projects mark the script as TypeScript, so that svelte-check
// gives the component its types.
std::string svelteComponent(bool mainPage, bool ts) {
  return std::string(ts ? "<script lang=\"ts\">" : "<script>") + "\n</script>\n\n" +
         componentMarkup(mainPage, "");
}

// The component file name and text, or an empty name for no framework.
std::pair<std::string, std::string> component(Framework framework, Language language, bool mainPage) {
  if (framework == Framework::kReact) {
    return {language == Language::kTypeScript ? "App.tsx" : "App.jsx", reactComponent(mainPage)};
  }
  if (framework == Framework::kVue) return {"App.vue", vueComponent(mainPage)};
  if (framework == Framework::kSvelte)
    return {"App.svelte", svelteComponent(mainPage, language == Language::kTypeScript)};
  return {};
}

std::vector<ScaffoldFile> starterFiles(const fs::path& dir, Framework framework, Language language,
                                       bool mainPage) {
  std::vector<ScaffoldFile> files;
  const std::string entryName = "main" + std::string(project::entryExtension(framework, language));
  files.push_back(
      {dir / entryName, mainPage ? mainEntry(framework, language) : configEntry(framework, language)});
  if (auto [name, text] = component(framework, language, mainPage); !name.empty()) {
    files.push_back({dir / name, std::move(text)});
  }
  files.push_back({dir / "style.css", mainPage
                                          ? "/* メインスタイル */\n.tavik-main-root {\n  padding: 16px;\n}\n"
                                          : "/* 設定画面スタイル */\n#config-root {\n  padding: 16px;\n}\n"});
  return files;
}

// The page global as far as the starters use it; the rest of the platform's
// interface stays open through index signatures.
constexpr std::string_view kNimbaseDeclaration =
    "// nimbase のページが用意するグローバル変数 nimbase の型。\n"
    "// スターターが使う部分だけを型付けしています。ほかの API は必要に応じて追加してください。\n"
    "\n"
    "interface NimbaseEvent {\n"
    "  [key: string]: unknown;\n"
    "}\n"
    "\n"
    "interface Nimbase {\n"
    "  $PLUGIN_ID: string;\n"
    "  events: {\n"
    "    on(\n"
    "      type: string | string[],\n"
    "      handler: (event: NimbaseEvent) => NimbaseEvent | Promise<NimbaseEvent>,\n"
    "    ): void;\n"
    "    [key: string]: unknown;\n"
    "  };\n"
    "  app: {\n"
    "    getHeaderSpaceElement(): HTMLElement | null;\n"
    "    [key: string]: unknown;\n"
    "  };\n"
    "  plugin: {\n"
    "    app: {\n"
    "      getConfig(pluginId: string): Record<string, string>;\n"
    "      [key: string]: unknown;\n"
    "    };\n"
    "    [key: string]: unknown;\n"
    "  };\n"
    "  [key: string]: unknown;\n"
    "}\n"
    "\n"
    "declare const nimbase: Nimbase;\n";

// Vite's client types, and what TypeScript needs to import components.
std::string viteEnvDeclaration(Framework framework) {
  std::string out;
  if (framework == Framework::kSvelte) out += "/// <reference types=\"svelte\" />\n";
  out += "/// <reference types=\"vite/client\" />\n";
  if (framework == Framework::kVue) {
    out += "\n";
    out += "declare module '*.vue' {\n";
    out += "  import type { DefineComponent } from 'vue';\n";
    out += "  const component: DefineComponent;\n";
    out += "  export default component;\n";
    out += "}\n";
  }
  return out;
}

}  // namespace

std::vector<ScaffoldFile> mainStarterFiles(Framework framework, Language language) {
  return starterFiles(project::kMainSourceDir, framework, language, true);
}

std::vector<ScaffoldFile> configStarterFiles(Framework framework, Language language) {
  auto files = starterFiles(project::kConfigSourceDir, framework, language, false);
  files.push_back({project::kConfigPageFile, "<div id=\"config-root\"></div>\n"});
  return files;
}

std::vector<ScaffoldFile> typeDeclarationFiles(Framework framework, Language language) {
  if (!isTypeScriptFile(framework, language)) return {};
  return {{project::kNimbaseDeclarationFile, std::string(kNimbaseDeclaration)},
          {project::kViteEnvDeclarationFile, viteEnvDeclaration(framework)}};
}

sys::Status writeTypeDeclarations(const fs::path& projectDir, Framework framework, Language language) {
  return writeScaffoldFiles(projectDir, typeDeclarationFiles(framework, language));
}

sys::Status writeMainStarter(const fs::path& projectDir, Framework framework, Language language) {
  return writeScaffoldFiles(projectDir, mainStarterFiles(framework, language));
}

sys::Status writeConfigStarter(const fs::path& projectDir, Framework framework, Language language) {
  return writeScaffoldFiles(projectDir, configStarterFiles(framework, language));
}

}  // namespace tavik::generator
