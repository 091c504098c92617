// A generated project of each framework and language: its own lint script,
// type check and builds; and driven through the generated
// .tavik/vite.config.ts with real Vite: the two production builds,
// the --minify false build, the HTTPS dev server with the generated
// certificate, and the generated loader scripts in headless Chromium on a page
// of another HTTPS origin.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "generator/cert.hpp"
#include "generator/eslint.hpp"
#include "generator/loader.hpp"
#include "generator/project.hpp"
#include "generator/vite_config.hpp"
#include "support/background_process.hpp"
#include "support/browser.hpp"
#include "support/generated_project.hpp"
#include "support/https_client.hpp"
#include "support/private_network.hpp"
#include "support/project_values.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

// Origin where the dev server must answer. The server is started with --strictPort, so it fails
// rather than moving to another port. Every dev request and the client script URL checked in the
// record page use this origin.
constexpr const char* kDevOrigin = "https://localhost:3000";

// Calls that the production build must drop and the other builds keep.
std::string consoleProbe(const std::string& kind) {
  // Appended after an entry's own code so that each build's output can be searched for the probe
  // text and the debugger statement. The kind tells the two entries apart: consoleProbe("main")
  // adds console.log('tavik-console-probe-main') followed by a debugger line.
  return "\nconsole.log('tavik-console-probe-" + kind + "')\ndebugger\n";
}

// A static HTTPS server standing in for a platform page on another origin.
constexpr const char* kOriginServer = R"JS(
const https = require('https')
const fs = require('fs')
const path = require('path')
const [root, key, cert, portFile] = process.argv.slice(2)
const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
  const name = path.basename(decodeURIComponent(req.url.split('?')[0])) || 'index.html'
  fs.readFile(path.join(root, name), (err, data) => {
    if (err) { res.writeHead(404); res.end(); return }
    res.writeHead(200, { 'Content-Type': name.endsWith('.js') ? 'text/javascript' : 'text/html; charset=utf-8' })
    res.end(data)
  })
})
server.listen(0, '127.0.0.1', () => fs.writeFileSync(portFile, String(server.address().port)))
)JS";

// The tiny page global that the starters call.
constexpr const char* kNimbaseGlobal = R"HTML(<script>
window.nimbase = (function () {
  var handlers = [];
  return {
    $PLUGIN_ID: 'testpluginidtestpluginidtestplug',
    events: { on: function (types, handler) { handlers.push({ types: [].concat(types), handler: handler }); } },
    app: { getHeaderSpaceElement: function () { return document.getElementById('header-space'); } },
    plugin: { app: { getConfig: function () { return {}; } } },
    fire: function (type) {
      handlers.forEach(function (h) { if (h.types.indexOf(type) >= 0) h.handler({ type: type }); });
    }
  };
})();
</script>
)HTML";

// Counts non-overlapping hits, because each search resumes past the whole previous match. For
// example, count("aaaa", "aa") gives 2, not 3.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Readable output has indented lines; minified output none (licence
// comments, which minification keeps, are not indented).
bool indented(const std::string& code) { return std::regex_search(code, std::regex("\n(\t|  )")); }

// Takes only the top-level entry names, as a sorted set. A comparison with an expected set
// therefore ignores order but catches any extra or missing file.
std::set<std::string> listDir(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Builds one entry with the generated config. The entry reaches the config only through
// VITE_BUILD_ENTRY, so builds of "main" and "config" share the same dist directory. The npm
// environment is copied first so that the entry variable set after it takes precedence. Passing
// minify false adds the two arguments "--minify false" to the Vite command line.
RunResult viteBuild(const fs::path& project, const std::string& entry, bool minify) {
  RunOptions options;
  options.dir = project;
  for (const auto& [k, v] : npmEnvironment()) options.env[k] = v;
  options.env["VITE_BUILD_ENTRY"] = entry;
  std::vector<std::string> args = {"vite", "build", "--config", (project / ".tavik/vite.config.ts").string()};
  if (!minify) {
    args.push_back("--minify");
    args.push_back("false");
  }
  return runProgram("npx", args, options);
}

// A single classic script: one IIFE, nothing to import or export.
void expectSingleIife(const std::string& code, const std::string& name) {
  // Only trailing spaces and newlines are stripped, so a final newline cannot hide the "})();"
  // ending. Text made only of spaces becomes empty.
  std::string trimmed = code;
  trimmed.erase(trimmed.find_last_not_of(" \n") + 1);
  // rfind starting at position 0 tests only a prefix: it returns 0 exactly when the text begins
  // with "(function".
  EXPECT_EQ(trimmed.rfind("(function", 0), 0u) << name << " begins: " << trimmed.substr(0, 80);
  // The size guard keeps compare inside the string when the text is shorter than five characters.
  EXPECT_TRUE(trimmed.size() > 5 && trimmed.compare(trimmed.size() - 5, 5, "})();") == 0)
      << name << " ends: " << trimmed.substr(trimmed.size() > 80 ? trimmed.size() - 80 : 0);
  // A statement start is the beginning of the text or a point after a semicolon or newline, then
  // optional whitespace. From there the pattern matches import followed by a brace, star, word
  // character or quote, or export followed by whitespace. A dynamic import( does not match,
  // because "(" is not in the character class.
  EXPECT_FALSE(std::regex_search(code, std::regex(R"((^|[;\n])\s*(import\s*[{*\w'"]|export\s))")))
      << name << " holds a module statement";
}

// Each test below runs once per Combination, as listed by allCombinations() in the instantiation
// at the end of this namespace.
class ViteProject : public ::testing::TestWithParam<Combination> {};

// The steps run in a fixed order. The probes and generated files come first, then the builds,
// which write the site copies the browser pages need. The dev server comes next, then the origin
// server and the browser.
TEST_P(ViteProject, BuildsServesAndRunsThroughTheGeneratedConfiguration) {
  const Combination& c = GetParam();
  TempDir temp;
  const fs::path project = temp.path / "project";
  // Everything later reads this directory, so a failed copy stops the test at once.
  ASSERT_TRUE(copyInstalledProject(c.framework, c.language, project));
  auto answers = sampleAnswers(c.framework, c.language);
  // The entry paths use the extension from the project code itself. The existence check then makes
  // a wrong extension fail here rather than inside a build.
  const std::string ext(tavik::project::entryExtension(answers.framework, answers.language));
  const fs::path mainEntry = project / ("src/main/main" + ext);
  const fs::path configEntry = project / ("src/config/main" + ext);
  ASSERT_TRUE(fs::exists(mainEntry) && fs::exists(configEntry));
  // The paths are given relative to temp.path. The probes go in before any build, so every build
  // and the dev server below serve code that contains them.
  temp.write("project/src/main/main" + ext, readText(mainEntry) + consoleProbe("main"));
  temp.write("project/src/config/main" + ext, readText(configEntry) + consoleProbe("config"));

  // All three generators run before the first build, because each build reads
  // .tavik/vite.config.ts.
  ASSERT_TRUE(generator::generateViteConfig(project, answers.framework, answers.language));
  ASSERT_TRUE(generator::generateCerts(project));
  ASSERT_TRUE(generator::writeLoader(project, answers, "0.5.1", {"a", "b"}));
  // This certificate is passed to every HTTPS request made to the dev server. The origin server
  // below also serves it, together with localhost-key.pem.
  const fs::path cert = project / ".tavik/certs/localhost.pem";

  // --- production builds ------------------------------------------------
  {
    // The unminified build runs first. The minified main build below then overwrites dist/main.js,
    // so the later checks see only minified output.
    RunResult plain = viteBuild(project, "main", false);
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    const std::string code = readText(project / "dist/main.js");
    EXPECT_NE(code.find("tavik-console-probe-main"), std::string::npos)
        << "--minify false keeps console calls";
    EXPECT_NE(code.find("debugger"), std::string::npos);
    EXPECT_TRUE(indented(code)) << "--minify false leaves the code readable";
    expectSingleIife(code, "unminified main.js");
  }
  {
    RunResult mainBuild = viteBuild(project, "main", true);
    ASSERT_EQ(mainBuild.status, 0) << mainBuild.out << mainBuild.err;
    // The config build runs after the main build. The directory listing that follows shows that it
    // left main.js and main.css in place.
    RunResult configBuild = viteBuild(project, "config", true);
    ASSERT_EQ(configBuild.status, 0) << configBuild.out << configBuild.err;
    // The settings build keeps the record-screen build's output.
    EXPECT_EQ(listDir(project / "dist"),
              (std::set<std::string>{"main.js", "main.css", "config.js", "config.css"}));
    // Both minified entries must be a single IIFE, with the probe call, the debugger statement and
    // every indented line gone.
    for (const char* kind : {"main", "config"}) {
      const std::string code = readText(project / "dist" / (std::string(kind) + ".js"));
      expectSingleIife(code, std::string(kind) + ".js");
      EXPECT_EQ(code.find("tavik-console-probe"), std::string::npos) << kind << ": console call kept";
      EXPECT_EQ(code.find("debugger"), std::string::npos) << kind << ": debugger kept";
      EXPECT_FALSE(indented(code)) << kind << " is not minified";
    }
    // The minified CSS is expected with no space after the colon.
    EXPECT_NE(readText(project / "dist/main.css").find("padding:16px"), std::string::npos);
    EXPECT_NE(readText(project / "dist/config.css").find("#config-root"), std::string::npos);
    // A second plug-in made from the same starter, for the pages below.
    fs::create_directories(temp.path / "site");
    // These copies act as a second plug-in's scripts on the pages below. They come from the same
    // starter and render the same heading, which is why the browser checks expect each heading
    // twice.
    fs::copy_file(project / "dist/main.js", temp.path / "site/other-main.js");
    fs::copy_file(project / "dist/config.js", temp.path / "site/other-config.js");
  }

  // --- dev server ---------------------------------------------------------
  PrivateNetwork network;
  std::vector<std::pair<std::string, std::string>> env = npmEnvironment();
  BackgroundProcess vite("npx",
                         {"vite", "--config", (project / ".tavik/vite.config.ts").string(), "--strictPort"},
                         project, env, temp.path / "vite.log");
  // A positive pid only shows that the process started; readiness is awaited by the request that
  // follows.
  ASSERT_GT(vite.pid, 0);
  // Repeats the request to "/" until an answer arrives or the limit of 60 passes, then checks the
  // redirect page the dev server gives.
  HttpAnswer page = waitForAnswer(std::string(kDevOrigin) + "/", cert, 60);
  ASSERT_EQ(page.status, 200) << page.error << "\n" << vite.logText();
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<title>tavik - Redirecting...</title>"), std::string::npos);
  EXPECT_NE(page.body.find("tavik Dev Server"), std::string::npos);
  EXPECT_NE(page.body.find("SSL証明書が許可されました。nimbaseに移動します..."), std::string::npos);
  // The sample answers carry no platform domain, so the page must hold neither the link text nor a
  // timed redirect.
  EXPECT_EQ(page.body.find("nimbaseを開く"), std::string::npos) << "no domain, no link";
  EXPECT_EQ(page.body.find("setTimeout"), std::string::npos) << "no domain, no redirect";
  // Requesting /index.html must give the same body as "/", byte for byte.
  EXPECT_EQ(httpsGet(std::string(kDevOrigin) + "/index.html", cert).body, page.body);

  // The settings page is served unchanged from src/config/index.html, with CORS open to any
  // origin, as the cross-origin pages below need.
  HttpAnswer html = httpsGet(std::string(kDevOrigin) + "/config.html", cert);
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(html.headers["access-control-allow-origin"], "*");
  EXPECT_EQ(html.body, readText(project / "src/config/index.html"));

  struct Served {
    const char* path;
    const char* kind;
    const char* text;
    const char* css;
  };
  // Each row gives a request path, the entry kind, a text from the entry's markup, and a selector
  // from its style sheet.
  for (const Served& s : {Served{"/main.js?t=1", "main", "Hello from tavik!", ".tavik-main-root"},
                          Served{"/config.js?t=2", "config", "プラグイン設定", "#config-root"}}) {
    HttpAnswer js = httpsGet(std::string(kDevOrigin) + s.path, cert);
    ASSERT_EQ(js.status, 200) << s.path << "\n" << vite.logText();
    EXPECT_EQ(js.headers["content-type"], "application/javascript");
    EXPECT_EQ(js.headers["access-control-allow-origin"], "*");
    EXPECT_NE(js.body.find(s.text), std::string::npos) << s.path;
    // The probe is still present, which shows the dev server serves unminified code.
    EXPECT_NE(js.body.find(std::string("tavik-console-probe-") + s.kind), std::string::npos)
        << "the development script is not minified";
    // The entry's style sheet travels inside the script.
    EXPECT_NE(js.body.find(std::string("'data-tavik-entry', \"") + s.kind + "\""), std::string::npos)
        << s.path;
    // The selector from the entry's CSS must appear in the script body, together with the
    // data-tavik-entry marker checked just above.
    EXPECT_NE(js.body.find(s.css), std::string::npos) << s.path;
    // Unlike the build check, only the beginning of the text or a newline counts as a statement
    // start here; a semicolon does not.
    EXPECT_FALSE(std::regex_search(js.body, std::regex(R"((^|\n)\s*(import\s*[{*\w'"]|export\s))")))
        << s.path;
  }

  // --- the loader scripts in a browser, on another HTTPS origin ------------
  const fs::path site = temp.path / "site";
  // The site directory already holds other-main.js and other-config.js from the production builds.
  const fs::path loaderDir = project / ".tavik/managed/dev-plugin";
  fs::copy_file(loaderDir / "desktop.js", site / "desktop.js");
  fs::copy_file(loaderDir / "config-loader.js", site / "config-loader.js");
  // Each plug-in's scripts run with its own ID, as the platform runs them.
  const std::string otherId = "otherpluginidotherpluginidotherp";
  // Before each plug-in's script, a small script sets $PLUGIN_ID, so each script sees its own ID
  // when it runs. The other plug-in runs first. This plug-in's ID matches the initial value in
  // kNimbaseGlobal.
  const std::string asOther = "<script>nimbase.$PLUGIN_ID = '" + otherId + "';</script>\n";
  const std::string asThis = "<script>nimbase.$PLUGIN_ID = 'testpluginidtestpluginidtestplug';</script>\n";
  // The header-space div is what getHeaderSpaceElement returns. After both scripts have registered
  // their handlers, two show events fire in turn, so each handler runs twice.
  temp.write("site/record.html", std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n") +
                                     kNimbaseGlobal + "</head><body><div id=\"header-space\"></div>\n" +
                                     asOther + "<script src=\"/other-main.js\"></script>\n" + asThis +
                                     "<script src=\"/desktop.js\"></script>\n"
                                     "<script>nimbase.fire('app.record.index.show');"
                                     " nimbase.fire('app.record.detail.show');</script>\n"
                                     "</body></html>\n");
  // The loader's config.html is placed into the body before any script runs.
  temp.write("site/settings.html", std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n") +
                                       kNimbaseGlobal + "</head><body>\n" +
                                       readText(loaderDir / "config.html") + asOther +
                                       "<script src=\"/other-config.js\"></script>\n" + asThis +
                                       "<script src=\"/config-loader.js\"></script>\n</body></html>\n");
  // The origin server reuses the generated key and certificate. It listens on port 0, so the
  // system picks a free port, which the server writes to origin.port.
  temp.write("origin-server.cjs", kOriginServer);
  BackgroundProcess origin("node",
                           {(temp.path / "origin-server.cjs").string(), site.string(),
                            (project / ".tavik/certs/localhost-key.pem").string(), cert.string(),
                            (temp.path / "origin.port").string()},
                           temp.path, {}, temp.path / "origin.log");
  std::string port;
  // Polls up to 100 times at 100 ms intervals, about ten seconds in all. An empty port afterwards
  // fails the assertion below.
  for (int i = 0; i < 100 && port.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fs::exists(temp.path / "origin.port")) port = readText(temp.path / "origin.port");
  }
  ASSERT_FALSE(port.empty()) << origin.logText();
  const std::string originUrl = "https://127.0.0.1:" + port;

  DomDump record = dumpDom(originUrl + "/record.html");
  // One heading comes from the other plug-in and one from this plug-in's loader. The two show
  // events still give two headings, so each plug-in renders only once.
  EXPECT_EQ(count(record.dom, "<h1>Hello from tavik!</h1>"), 2) << "both plug-ins show, each once\n"
                                                                << record.dom << record.log;
  EXPECT_EQ(count(record.dom, "id=\"tavik-main-root-testpluginidtestpluginidtestplug\""), 1)
      << "a second show event adds no container";
  EXPECT_EQ(count(record.dom, "id=\"tavik-main-root-" + otherId + "\""), 1) << record.dom;
  EXPECT_NE(record.dom.find("data-tavik-entry=\"main\""), std::string::npos)
      << "the entry's styles are on the page";
  // The record page must hold a script element that loads the Vite client from the dev origin.
  EXPECT_NE(record.dom.find("src=\"https://localhost:3000/@vite/client\""), std::string::npos);

  DomDump settings = dumpDom(originUrl + "/settings.html");
  // Both settings scripts render the heading, again one each.
  EXPECT_EQ(count(settings.dom, "<h1>プラグイン設定</h1>"), 2) << settings.dom << settings.log;
  EXPECT_EQ(count(settings.dom, "id=\"tavik-config-root-" + otherId + "\""), 1) << settings.dom;
  EXPECT_NE(settings.dom.find("設定画面のコンテンツをここに実装してください"), std::string::npos);
  EXPECT_NE(settings.dom.find("data-tavik-entry=\"config\""), std::string::npos);
}

// What a user runs in the first minute of a fresh project, with nothing but
// the packages its package.json lists: the lint script (warnings count as
// failures), the type check of its kind and the production builds.
TEST_P(ViteProject, FreshProjectPassesItsOwnChecks) {
  const Combination& c = GetParam();
  TempDir temp;
  const fs::path project = temp.path / "project";
  ASSERT_TRUE(copyInstalledProject(c.framework, c.language, project));
  const auto answers = sampleAnswers(c.framework, c.language);
  ASSERT_TRUE(generator::generateEslintConfig(project, answers.framework, answers.language));
  ASSERT_TRUE(generator::generateViteConfig(project, answers.framework, answers.language));
  RunOptions options;
  options.dir = project;
  for (const auto& [k, v] : npmEnvironment()) options.env[k] = v;

  RunResult lint = runProgram("npm", {"run", "lint", "--", "--max-warnings", "0"}, options);
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;

  if (c.language == "typescript") {
    std::vector<std::string> check = {"tsc", "--noEmit"};
    if (c.framework == "vue") check = {"vue-tsc", "--noEmit"};
    if (c.framework == "svelte") check = {"svelte-check", "--fail-on-warnings"};
    RunResult typed = runProgram("npx", check, options);
    EXPECT_EQ(typed.status, 0) << check[0] << "\n" << typed.out << typed.err;
  }

  for (const char* entry : {"main", "config"}) {
    RunResult built = viteBuild(project, entry, true);
    EXPECT_EQ(built.status, 0) << entry << "\n" << built.out << built.err;
  }
  EXPECT_EQ(listDir(project / "dist"),
            (std::set<std::string>{"main.js", "main.css", "config.js", "config.css"}));
}

INSTANTIATE_TEST_SUITE_P(AllCombinations, ViteProject, ::testing::ValuesIn(allCombinations()),
                         [](const auto& info) { return combinationName(info.param); });

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

// A package whose browser field maps two files to false is written into node_modules. The test
// expects the build to redirect only "./util.inspect.js" to a shim and to leave "./other.js" as
// false.
TEST(ViteBrowserFieldPatch, RedirectsAFalseMappingToAShimWhenTheConfigurationLoads) {
  TempDir temp;
  const fs::path project = temp.path / "project";
  ASSERT_TRUE(copyInstalledProject("vanilla", "javascript", project));
  ASSERT_TRUE(
      generator::generateViteConfig(project, test::framework("vanilla"), test::language("javascript")));
  const fs::path pkg = project / "node_modules/object-inspect";
  // The installed package is replaced by a bare package.json, so any shim file found afterwards
  // was created by the build.
  fs::remove_all(pkg);
  temp.write("project/node_modules/object-inspect/package.json",
             "{\"name\":\"object-inspect\",\"version\":\"1.13.4\",\"main\":\"index.js\","
             "\"browser\":{\"./util.inspect.js\":false,\"./other.js\":false}}");

  RunResult built = viteBuild(project, "main", true);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  // The shim is a CommonJS module that exports an empty object.
  EXPECT_EQ(readText(pkg / "util.inspect.browser.js"), "module.exports = {};\n");
  // The rewritten file keeps the member order, uses two-space indentation and ends with a newline.
  EXPECT_EQ(readText(pkg / "package.json"),
            "{\n"
            "  \"name\": \"object-inspect\",\n"
            "  \"version\": \"1.13.4\",\n"
            "  \"main\": \"index.js\",\n"
            "  \"browser\": {\n"
            "    \"./util.inspect.js\": \"./util.inspect.browser.js\",\n"
            "    \"./other.js\": false\n"
            "  }\n"
            "}\n");

  // Already patched, or not readable: left alone, and the build still runs.
  const std::string patched = readText(pkg / "package.json");
  // A second build on the already patched file must not rewrite it.
  ASSERT_EQ(viteBuild(project, "main", true).status, 0);
  EXPECT_EQ(readText(pkg / "package.json"), patched);
  // An unparsable package.json must stay exactly as written, and the build must still succeed.
  temp.write("project/node_modules/object-inspect/package.json", "{ broken");
  RunResult broken = viteBuild(project, "main", true);
  EXPECT_EQ(broken.status, 0) << broken.out << broken.err;
  EXPECT_EQ(readText(pkg / "package.json"), "{ broken");
}

}  // namespace
}  // namespace tavik::test
