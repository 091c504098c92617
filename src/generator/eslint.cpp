#include "generator/eslint.hpp"

#include "project/paths.hpp"
#include "sys/file_status.hpp"
#include "sys/files.hpp"

namespace tavik::generator {

using project::Framework;
using project::Language;

namespace {

constexpr std::string_view kIgnores = "  { ignores: ['dist', '.tavik'] },\n";

constexpr std::string_view kBrowserLanguageOptions =
    "    languageOptions: {\n"
    "      ecmaVersion: 2020,\n"
    "      globals: globals.browser,\n"
    "    },\n";

// JSX must be switched on for the default parser, or the React starters'
// own .jsx files cannot be parsed.
constexpr std::string_view kBrowserJsxLanguageOptions =
    "    languageOptions: {\n"
    "      ecmaVersion: 2020,\n"
    "      globals: globals.browser,\n"
    "      parserOptions: {\n"
    "        ecmaFeatures: { jsx: true },\n"
    "      },\n"
    "    },\n";

// TypeScript inside .vue files and the .ts entries go through the Vue
// parser, which hands scripts to the TypeScript parser.
constexpr std::string_view kBrowserVueTsLanguageOptions =
    "    languageOptions: {\n"
    "      ecmaVersion: 2020,\n"
    "      globals: globals.browser,\n"
    "      parserOptions: {\n"
    "        parser: tseslint.parser,\n"
    "      },\n"
    "    },\n";

constexpr std::string_view kMergedGlobals =
    "  {\n"
    "    languageOptions: {\n"
    "      globals: {\n"
    "        ...globals.browser,\n"
    "        ...globals.node,\n"
    "      },\n"
    "    },\n"
    "  },\n";

constexpr std::string_view kReactPlugins =
    "    plugins: {\n"
    "      'react-hooks': reactHooks,\n"
    "      'react-refresh': reactRefresh,\n"
    "    },\n";

constexpr std::string_view kReactRules =
    "      ...reactHooks.configs.recommended.rules,\n"
    "      'react-refresh/only-export-components': ['warn', { allowConstantExport: true }],\n";

// The framework's plug-in imports, shared by both languages.
std::string frameworkImports(Framework framework) {
  if (framework == Framework::kReact) {
    return "import reactHooks from 'eslint-plugin-react-hooks';\n"
           "import reactRefresh from 'eslint-plugin-react-refresh';\n";
  }
  if (framework == Framework::kVue) return "import pluginVue from 'eslint-plugin-vue';\n";
  if (framework == Framework::kSvelte) return "import svelte from 'eslint-plugin-svelte';\n";
  return "";
}

std::string javaScriptVariant(Framework framework) {
  std::string out =
      "import js from '@eslint/js';\n"
      "import globals from 'globals';\n";
  out += frameworkImports(framework);
  out += "\nexport default [\n";
  out += kIgnores;
  if (framework == Framework::kSvelte) {
    out += "  js.configs.recommended,\n";
    out += "  ...svelte.configs['flat/recommended'],\n";
    out += kMergedGlobals;
  } else if (framework == Framework::kVue) {
    out += "  js.configs.recommended,\n";
    out += "  ...pluginVue.configs['flat/essential'],\n";
    out += "  {\n";
    out += "    files: ['**/*.{js,vue}'],\n";
    out += kBrowserLanguageOptions;
    out += "  },\n";
  } else if (framework == Framework::kReact) {
    out += "  {\n";
    out += "    files: ['**/*.{js,jsx}'],\n";
    out += kBrowserJsxLanguageOptions;
    out += kReactPlugins;
    out += "    rules: {\n";
    out += "      ...js.configs.recommended.rules,\n";
    out += kReactRules;
    out += "    },\n";
    out += "  },\n";
  } else {
    out += "  {\n";
    out += "    files: ['**/*.js'],\n";
    out += kBrowserLanguageOptions;
    out += "    rules: {\n";
    out += "      ...js.configs.recommended.rules,\n";
    out += "    },\n";
    out += "  },\n";
  }
  out += "];\n";
  return out;
}

std::string typeScriptVariant(Framework framework) {
  std::string out =
      "import js from '@eslint/js';\n"
      "import globals from 'globals';\n"
      "import tseslint from 'typescript-eslint';\n";
  out += frameworkImports(framework);
  if (framework == Framework::kSvelte) out += "import svelteParser from 'svelte-eslint-parser';\n";
  out += "\nexport default tseslint.config(\n";
  out += kIgnores;
  if (framework == Framework::kSvelte) {
    out += "  js.configs.recommended,\n";
    out += "  ...tseslint.configs.recommended,\n";
    out += "  ...svelte.configs['flat/recommended'],\n";
    out += "  {\n";
    out += "    files: ['**/*.svelte'],\n";
    out += "    languageOptions: {\n";
    out += "      parser: svelteParser,\n";
    out += "      parserOptions: {\n";
    out += "        parser: tseslint.parser,\n";
    out += "      },\n";
    out += "    },\n";
    out += "  },\n";
    out += kMergedGlobals;
  } else {
    out += "  {\n";
    if (framework == Framework::kVue) {
      out += "    extends: [\n";
      out += "      js.configs.recommended,\n";
      out += "      ...tseslint.configs.recommended,\n";
      out += "      ...pluginVue.configs['flat/essential'],\n";
      out += "    ],\n";
      out += "    files: ['**/*.{ts,vue}'],\n";
    } else {
      out += "    extends: [js.configs.recommended, ...tseslint.configs.recommended],\n";
      out += framework == Framework::kReact ? "    files: ['**/*.{ts,tsx}'],\n" : "    files: ['**/*.ts'],\n";
    }
    out += framework == Framework::kVue ? kBrowserVueTsLanguageOptions : kBrowserLanguageOptions;
    if (framework == Framework::kReact) {
      out += kReactPlugins;
      out += "    rules: {\n";
      out += kReactRules;
      out += "    },\n";
    }
    out += "  },\n";
  }
  out += ");\n";
  return out;
}

}  // namespace

std::string eslintConfigText(Framework framework, Language language) {
  return language == Language::kTypeScript ? typeScriptVariant(framework) : javaScriptVariant(framework);
}

sys::Status generateEslintConfig(const std::filesystem::path& projectDir, Framework framework,
                                 Language language) {
  const auto path = projectDir / project::kEslintConfigFile;
  auto status = sys::linkStatus(path);
  if (status) return {};
  if (!status.error().is(sys::ErrorKind::kNotFound))
    return sys::wrap("stat " + path.string(), status.error());
  return sys::writeFileAtomic(path, eslintConfigText(framework, language));
}

sys::Status replaceEslintConfig(const std::filesystem::path& projectDir, project::Framework framework,
                                project::Language language) {
  return sys::writeFileAtomic(projectDir / project::kEslintConfigFile, eslintConfigText(framework, language));
}

}  // namespace tavik::generator
