/*
 * Generates whole projects into temporary folders with generateProject and checks the results byte
 * for byte. The checks cover the package.json, tsconfig.json, .gitignore and README texts, and the
 * exact set of files for each framework and language. They also cover the entry paths getEntryPath
 * reports, file modes and line endings, and how generation behaves over existing files or when a
 * write fails. Every test builds its answers through answersFor, so the project name is "demo-app"
 * unless a test overrides it, and results are read back through TempDir.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include <nlohmann/json.hpp>

#include "generator/project.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"
#include "sys/files/files.hpp"

namespace tavik::generator {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Builds the answers every test here starts from: the project name "demo-app", the framework and
// language looked up from their names by the test helpers, and targetDesktop set.
project::InitAnswers answersFor(const std::string& framework, const std::string& language) {
  project::InitAnswers a;
  a.projectName = "demo-app";
  a.framework = test::framework(framework);
  a.language = test::language(language);
  a.targetDesktop = true;
  return a;
}

// Every regular file under the folder, relative, except node_modules.
std::set<std::string> filesUnder(const fs::path& root) {
  // A sorted set, so comparing it with an expected set ignores the order in which the directory
  // walk yields entries.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Directories are walked into but not listed; paths are relative to root, for example
    // "src/main/main.ts".
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

// The whole JavaScript package.json as exact bytes: two-space indentation, scripts in the order
// dev, build, deploy, lint, an empty dependencies object written as {}, development packages
// sorted by name, and no newline after the closing brace.
TEST(GeneratorProject, PackageJsonBytesVanillaJavaScript) {
  TempDir dir;
  ASSERT_TRUE(generateProject(dir.path, answersFor("vanilla", "javascript")));
  EXPECT_EQ(dir.read("package.json"),
            "{\n"
            "  \"name\": \"demo-app\",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"private\": true,\n"
            "  \"type\": \"module\",\n"
            "  \"scripts\": {\n"
            "    \"dev\": \"tavik dev\",\n"
            "    \"build\": \"tavik build\",\n"
            "    \"deploy\": \"tavik deploy\",\n"
            "    \"lint\": \"eslint .\"\n"
            "  },\n"
            "  \"dependencies\": {},\n"
            "  \"devDependencies\": {\n"
            "    \"@eslint/js\": \"^10.0.0\",\n"
            "    \"eslint\": \"^10.0.0\",\n"
            "    \"globals\": \"^17.0.0\",\n"
            "    \"vite\": \"^8.0.0\"\n"
            "  }\n"
            "}");
  // A JavaScript project gets no tsconfig.json.
  EXPECT_FALSE(sys::exists(dir.path / "tsconfig.json"));
}

// TypeScript adds a typecheck script after lint, and the React and TypeScript packages merge into
// the sorted devDependencies, so "@types/react" lands between "@eslint/js" and
// "@vitejs/plugin-react".
TEST(GeneratorProject, PackageJsonBytesReactTypeScript) {
  TempDir dir;
  ASSERT_TRUE(generateProject(dir.path, answersFor("react", "typescript")));
  EXPECT_EQ(dir.read("package.json"),
            "{\n"
            "  \"name\": \"demo-app\",\n"
            "  \"version\": \"1.0.0\",\n"
            "  \"private\": true,\n"
            "  \"type\": \"module\",\n"
            "  \"scripts\": {\n"
            "    \"dev\": \"tavik dev\",\n"
            "    \"build\": \"tavik build\",\n"
            "    \"deploy\": \"tavik deploy\",\n"
            "    \"lint\": \"eslint .\",\n"
            "    \"typecheck\": \"tsc --noEmit\"\n"
            "  },\n"
            "  \"dependencies\": {\n"
            "    \"react\": \"^18.3.0\",\n"
            "    \"react-dom\": \"^18.3.0\"\n"
            "  },\n"
            "  \"devDependencies\": {\n"
            "    \"@eslint/js\": \"^10.0.0\",\n"
            "    \"@types/react\": \"^18.3.0\",\n"
            "    \"@types/react-dom\": \"^18.3.0\",\n"
            "    \"@vitejs/plugin-react\": \"^6.0.0\",\n"
            "    \"eslint\": \"^10.0.0\",\n"
            "    \"eslint-plugin-react-hooks\": \"^7.1.0\",\n"
            "    \"eslint-plugin-react-refresh\": \"^0.5.1\",\n"
            "    \"globals\": \"^17.0.0\",\n"
            "    \"typescript\": \"^5.6.0\",\n"
            "    \"typescript-eslint\": \"^8.56.0\",\n"
            "    \"vite\": \"^8.0.0\"\n"
            "  }\n"
            "}");
}

// Checks six more combinations by package set rather than by text; each case lists only the
// framework's own packages, and the lint packages are added at run time.
TEST(GeneratorProject, PackagesOfEveryCombination) {
  struct Case {
    std::string framework, language;
    nlohmann::json deps, devDeps;
  };
  // The ESLint packages of every project, and of TypeScript projects.
  const nlohmann::json lint = {{"@eslint/js", "^10.0.0"}, {"eslint", "^10.0.0"}, {"globals", "^17.0.0"}};
  // Added on top of lint, for TypeScript cases only.
  const nlohmann::json tsLint = {{"typescript-eslint", "^8.56.0"}};
  const Case cases[] = {
      {"react",
       "javascript",
       {{"react", "^18.3.0"}, {"react-dom", "^18.3.0"}},
       {{"@vitejs/plugin-react", "^6.0.0"},
        {"eslint-plugin-react-hooks", "^7.1.0"},
        {"eslint-plugin-react-refresh", "^0.5.1"},
        {"vite", "^8.0.0"}}},
      {"vue",
       "javascript",
       {{"vue", "^3.5.0"}},
       {{"@vitejs/plugin-vue", "^6.0.0"},
        {"eslint-plugin-vue", "^10.8.0"},
        {"vue-eslint-parser", "^10.4.2"},
        {"vite", "^8.0.0"}}},
      {"vue",
       "typescript",
       {{"vue", "^3.5.0"}},
       {{"@vitejs/plugin-vue", "^6.0.0"},
        {"eslint-plugin-vue", "^10.8.0"},
        {"vue-eslint-parser", "^10.4.2"},
        {"typescript", "^5.6.0"},
        {"vite", "^8.0.0"},
        {"vue-tsc", "^2.0.0"}}},
      {"svelte",
       "javascript",
       {{"svelte", "^5.0.0"}},
       {{"@sveltejs/vite-plugin-svelte", "^7.0.0"},
        {"eslint-plugin-svelte", "^3.15.0"},
        {"svelte-eslint-parser", "^1.0.0"},
        {"vite", "^8.0.0"}}},
      {"svelte",
       "typescript",
       {{"svelte", "^5.0.0"}},
       {{"@sveltejs/vite-plugin-svelte", "^7.0.0"},
        {"eslint-plugin-svelte", "^3.15.0"},
        {"svelte-eslint-parser", "^1.0.0"},
        {"svelte-check", "^4.0.0"},
        {"typescript", "^5.6.0"},
        {"vite", "^8.0.0"}}},
      {"vanilla", "typescript", nlohmann::json::object(), {{"typescript", "^5.6.0"}, {"vite", "^8.0.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framework + "/" + c.language);
    TempDir dir;
    ASSERT_TRUE(generateProject(dir.path, answersFor(c.framework, c.language)));
    const std::string text = dir.read("package.json");
    // Parsed in order: the names must come in byte order as written.
    auto doc = nlohmann::ordered_json::parse(text);
    // Converting to nlohmann::json, whose objects are kept in a sorted map, makes this comparison
    // ignore order; order is checked separately below.
    EXPECT_EQ(nlohmann::json(doc["dependencies"]), c.deps);
    nlohmann::json devDeps = c.devDeps;
    // update merges the lint packages into the case's list, replacing any entry of the same name,
    // so the expected set is framework packages plus lint plus, for TypeScript, typescript-eslint.
    devDeps.update(lint);
    if (c.language == "typescript") devDeps.update(tsLint);
    EXPECT_EQ(nlohmann::json(doc["devDependencies"]), devDeps);
    EXPECT_EQ(doc["scripts"]["lint"], "eslint .");
    // previous starts empty, so the first key always passes; EXPECT_LT is strict, so a repeated
    // name also fails. Byte order puts scoped names first: "@eslint/js" precedes "@sveltejs/..."
    // because 'e' < 's', and both precede "eslint" because '@' sorts below every lowercase letter.
    std::string previous;
    for (auto it = doc["devDependencies"].begin(); it != doc["devDependencies"].end(); ++it) {
      EXPECT_LT(previous, it.key());
      previous = it.key();
    }
    // Checks the writer's spacing, one space after the colon, which the parsed comparison cannot
    // see.
    EXPECT_NE(text.find("\"vite\": \"^8.0.0\""), std::string::npos);
    // package.json ends at its closing brace with no trailing newline.
    EXPECT_NE(text.back(), '\n');
  }
}

TEST(GeneratorProject, ProjectNameIsEscapedInPackageJson) {
  TempDir dir;
  project::InitAnswers a = answersFor("vanilla", "javascript");
  a.projectName = "a\"b<c>";
  ASSERT_TRUE(generateProject(dir.path, a));
  EXPECT_NE(dir.read("package.json").find("\"name\": \"a\\\"b\\u003cc\\u003e\","), std::string::npos);
  // 9 bytes: "# ", the six characters of the name, and the newline.
  EXPECT_EQ(dir.read("README.md").substr(0, 9), "# a\"b<c>\n");
}

// tsconfig.json keys come in alphabetical order with no trailing newline. Only React adds "jsx":
// "react-jsx", which sorts between forceConsistentCasingInFileNames and module, so its expected
// text is common, then the jsx line, then rest.
TEST(GeneratorProject, TsconfigBytes) {
  const std::string common =
      "{\n"
      "  \"compilerOptions\": {\n"
      "    \"esModuleInterop\": true,\n"
      "    \"forceConsistentCasingInFileNames\": true,\n";
  const std::string rest =
      "    \"module\": \"ESNext\",\n"
      "    \"moduleResolution\": \"bundler\",\n"
      "    \"skipLibCheck\": true,\n"
      "    \"strict\": true,\n"
      "    \"target\": \"ES2020\"\n"
      "  },\n"
      "  \"include\": [\n"
      "    \"src\"\n"
      "  ]\n"
      "}";
  TempDir react;
  ASSERT_TRUE(generateProject(react.path, answersFor("react", "typescript")));
  EXPECT_EQ(react.read("tsconfig.json"), common + "    \"jsx\": \"react-jsx\",\n" + rest);
  // Vue, Svelte and vanilla share the same file without a jsx option.
  for (const char* fw : {"vue", "svelte", "vanilla"}) {
    TempDir dir;
    ASSERT_TRUE(generateProject(dir.path, answersFor(fw, "typescript")));
    EXPECT_EQ(dir.read("tsconfig.json"), common + rest) << fw;
  }
}

TEST(GeneratorProject, GitignoreAndReadmeBytes) {
  TempDir dir;
  ASSERT_TRUE(generateProject(dir.path, answersFor("svelte", "javascript")));
  // The .gitignore is plain ASCII and, unlike the JSON files, ends with a newline.
  const std::string gitignore = dir.read(".gitignore");
  EXPECT_EQ(gitignore,
            "# Dependencies\nnode_modules/\n\n# Build output\ndist/\n\n# Environment\n.env\n\n"
            "# tavik managed files\n.tavik/certs/\n\n"
            "# IDE\n.idea/\n.vscode/\n*.swp\n*.swo\n\n# OS\n.DS_Store\nThumbs.db\n");
  // 169 is the byte length of the expected text above, counted line by line; for example, "#
  // Dependencies\n" is 15 bytes and "node_modules/\n" is 14.
  EXPECT_EQ(gitignore.size(), 169u);
  // The README heading carries the project name; the rest is fixed UTF-8 text with multibyte
  // characters, ending in a newline.
  EXPECT_EQ(dir.read("README.md"),
            "# demo-app\n"
            "\n"
            "nimbase プラグイン\n"
            "\n"
            "## 開発\n"
            "\n"
            "```bash\n"
            "tavik dev\n"
            "```\n"
            "\n"
            "## ビルド\n"
            "\n"
            "```bash\n"
            "tavik build\n"
            "```\n"
            "\n"
            "## デプロイ\n"
            "\n"
            "```bash\n"
            "tavik deploy\n"
            "```\n");
}

// getEntryPath returns a path from the project root starting with "/". Kind picks the folder,
// while framework and language pick the extension: React gives .tsx or .jsx, Vue gives .ts in both
// languages, and Svelte and vanilla give .ts or .js.
TEST(GeneratorProject, EntryPaths) {
  struct Case {
    const char *framework, *language, *kind, *expected;
  };
  const Case cases[] = {
      {"react", "typescript", "main", "/src/main/main.tsx"},
      {"react", "javascript", "config", "/src/config/main.jsx"},
      {"vue", "typescript", "main", "/src/main/main.ts"},
      {"vue", "javascript", "main", "/src/main/main.ts"},
      {"vue", "javascript", "config", "/src/config/main.ts"},
      {"svelte", "typescript", "config", "/src/config/main.ts"},
      {"svelte", "javascript", "main", "/src/main/main.js"},
      {"vanilla", "typescript", "main", "/src/main/main.ts"},
      {"vanilla", "javascript", "config", "/src/config/main.js"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getEntryPath(test::framework(c.framework), test::language(c.language), c.kind), c.expected)
        << c.framework << "/" << c.language << "/" << c.kind;
  }
}

// Compares the full set of generated files for all eight combinations, so any extra or missing
// file fails.
TEST(GeneratorProject, FilesOfEveryCombination) {
  using Files = std::set<std::string>;
  // Eight files written for every combination, including the manifest under .tavik and the binary
  // icon.
  const Files common = {"package.json",
                        ".tavik/manifest.json",
                        "src/main/style.css",
                        "src/config/style.css",
                        "src/config/index.html",
                        "icon.png",
                        ".gitignore",
                        "README.md"};
  struct Case {
    std::string framework, language;
    Files extra;
  };
  // TypeScript entries come with the declarations of the page global and of
  // Vite's client (Vue's entries are TypeScript in both languages).
  const std::string dts[] = {"src/nimbase.d.ts", "src/vite-env.d.ts"};
  const Case cases[] = {
      {"react",
       "typescript",
       {"src/main/main.tsx", "src/main/App.tsx", "src/config/main.tsx", "src/config/App.tsx", "tsconfig.json",
        dts[0], dts[1]}},
      {"react",
       "javascript",
       {"src/main/main.jsx", "src/main/App.jsx", "src/config/main.jsx", "src/config/App.jsx"}},
      {"vue",
       "typescript",
       {"src/main/main.ts", "src/main/App.vue", "src/config/main.ts", "src/config/App.vue", "tsconfig.json",
        dts[0], dts[1]}},
      {"vue",
       "javascript",
       {"src/main/main.ts", "src/main/App.vue", "src/config/main.ts", "src/config/App.vue", dts[0], dts[1]}},
      {"svelte",
       "typescript",
       {"src/main/main.ts", "src/main/App.svelte", "src/config/main.ts", "src/config/App.svelte",
        "tsconfig.json", dts[0], dts[1]}},
      {"svelte",
       "javascript",
       {"src/main/main.js", "src/main/App.svelte", "src/config/main.js", "src/config/App.svelte"}},
      {"vanilla", "typescript", {"src/main/main.ts", "src/config/main.ts", "tsconfig.json", dts[0], dts[1]}},
      {"vanilla", "javascript", {"src/main/main.js", "src/config/main.js"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.framework + "/" + c.language);
    TempDir dir;
    ASSERT_TRUE(generateProject(dir.path, answersFor(c.framework, c.language)));
    Files expected = common;
    // Each case's extras added to the shared files give the exact expected set.
    expected.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(filesUnder(dir.path), expected);
    // The entries are exactly where getEntryPath points.
    for (const char* kind : {"main", "config"}) {
      const std::string entry = getEntryPath(test::framework(c.framework), test::language(c.language), kind);
      // The entry path starts with "/", so it is appended as text; joining it with operator/ would
      // treat it as absolute and drop the temporary folder.
      EXPECT_TRUE(sys::exists(dir.path.string() + entry)) << kind;
    }
  }
}

TEST(GeneratorProject, ModesAndLineEndings) {
  TempDir dir;
  ::umask(022);
  // With the umask set to 022 just above, created folders must be 0755 and files 0644 after
  // masking to the permission bits with 07777; the umask stays set for the rest of the process.
  ASSERT_TRUE(generateProject(dir.path, answersFor("react", "typescript")));
  for (const auto& e : fs::recursive_directory_iterator(dir.path)) {
    struct stat st {};
    ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, e.is_directory() ? 0755u : 0644u) << e.path();
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // The icon is binary, so it is left out of the text checks.
    if (name == "icon.png") continue;
    const std::string text = test::readText(e.path());
    const bool jsonFile = name == "package.json" || name == "tsconfig.json" || name == "manifest.json";
    // Only the three JSON files end without a newline; every other text file must end with one.
    EXPECT_EQ(text.back() == '\n', !jsonFile) << e.path();
    EXPECT_EQ(text.find('\r'), std::string::npos) << e.path();
  }
}

// Generation replaces files of the same name whole and leaves unrelated files in the folder.
TEST(GeneratorProject, OverwritesExistingFilesOfTheSameName) {
  TempDir dir;
  dir.write("package.json", "{}");
  dir.write("README.md", "mine\n");
  dir.write("keep.txt", "untouched");
  ASSERT_TRUE(generateProject(dir.path, answersFor("vanilla", "typescript")));
  // 24 bytes: the opening brace line and the name line, showing that the old "{}" was replaced.
  EXPECT_EQ(dir.read("package.json").substr(0, 24), "{\n  \"name\": \"demo-app\",\n");
  EXPECT_EQ(dir.read("README.md").substr(0, 11), "# demo-app\n");
  EXPECT_EQ(dir.read("keep.txt"), "untouched");
}

// A plain file named src blocks the sources folder, so generation fails there. package.json and
// the manifest, written before that point, stay in place, while icon.png, tsconfig.json and
// .gitignore never appear: nothing is rolled back and nothing after the failure is attempted.
TEST(GeneratorProject, StopsAtFirstErrorAndKeepsEarlierFiles) {
  TempDir dir;
  dir.write("src", "a file where the sources folder belongs");
  auto s = generateProject(dir.path, answersFor("vue", "typescript"));
  ASSERT_FALSE(s);
  EXPECT_TRUE(sys::exists(dir.path / "package.json"));
  EXPECT_TRUE(sys::exists(dir.path / ".tavik/manifest.json"));
  EXPECT_FALSE(sys::exists(dir.path / "icon.png"));
  EXPECT_FALSE(sys::exists(dir.path / "tsconfig.json"));
  EXPECT_FALSE(sys::exists(dir.path / ".gitignore"));

  TempDir parent;
  // A target folder that does not exist, though its parent does, also fails.
  ASSERT_FALSE(generateProject(parent.path / "missing", answersFor("vue", "typescript")));
}

}  // namespace
}  // namespace tavik::generator
