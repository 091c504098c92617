// `tavik verify` and the checks of build and deploy: packages broken in one
// way each are named by their fault, deploy refuses them before any request,
// and what build writes passes.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/dev_support.hpp"
#include "support/plugin_project.hpp"
#include "support/signed_package.hpp"

namespace tavik::test {
namespace {

using json = nlohmann::json;

class Verify : public PluginProjectTest {
 protected:
  void SetUp() override {
    if (!standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    writeFakeNpx(tmp.path / "bin");
  }
  void makeProject(const std::vector<ProdSettings>& prod = {}, const fs::path& caFile = {}) {
    PluginProjectOptions options;
    options.prod = prod;
    project = makePluginProject(tmp.path / "p", options);
    // A fatal assertion inside makePluginProject only leaves that call. Checking here stops
    // makeProject too, and callers check again after makeProject returns.
    ASSERT_FALSE(HasFatalFailure());
    env = isolatedEnvironment(runtime.path);
    if (!caFile.empty()) env.set["SSL_CERT_FILE"] = caFile.string();
    useFakeNpx(env, tmp.path / "bin", tmp.path / "vite.log");
  }
  // EXPECT rather than ASSERT, so the path is returned even when the build fails. The name
  // Sample-prod-v1.0.0.zip assumes the starter project's name and version 1.0.0.
  fs::path buildPackage() {
    auto r = tavik({"build", "--mode", "prod", "--skip-version"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return project.dir / "dist/Sample-prod-v1.0.0.zip";
  }
  // A copy of the plug-in folder the build left in dist/plugin.
  fs::path pluginCopy(const std::string& name) const {
    // Each case gets its own copy under tmp/folders/<name>. Removing or rewriting a file in the
    // copy leaves dist/plugin as the build left it.
    const fs::path copy = tmp.path / "folders" / name;
    fs::create_directories(copy.parent_path());
    fs::copy(project.dir / "dist/plugin", copy, fs::copy_options::recursive);
    return copy;
  }
  // The key that the prod build signs with. Cases pass it to makePackage to get a valid signature
  // and plug-in ID.
  fs::path prodKey() const { return project.dir / ".tavik/keys/private.prod.ppk"; }
};

// Keeps only the lines that begin with the fault mark and a space. Only text that ends in a
// newline is seen, so a last line without '\n' is never counted.
std::vector<std::string> faultLines(const std::string& out) {
  std::vector<std::string> found;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = out.substr(start, nl - start);
    if (line.starts_with("✗ ")) found.push_back(line);
  }
  return found;
}

TEST_F(Verify, EachBrokenPackageIsNamedAndNeverDeployed) {
  Standin standin;
  makeProject({{"production", standin.domain(), {"a", "b"}}}, standin.caFile);
  ASSERT_FALSE(HasFatalFailure());
  buildPackage();
  const json manifest = json::parse(readText(project.dir / "dist/plugin/manifest.json"));
  // The first desktop script named in the built manifest. The "lacking" copy deletes it, and the
  // expected FILE_NOT_FOUND text names it.
  const std::string script = manifest["desktop"]["js"][0].get<std::string>();
  // A second RSA key gives another plug-in ID, which the PLUGIN_ID_MISMATCH case expects to see in
  // its message.
  const fs::path otherKey = makeRsaKey(tmp.path / "other.ppk");

  // folder is the plug-in folder to pack, key signs it, and tweaks go to makePackage unchanged.
  struct Case {
    std::string name;
    fs::path folder;
    std::vector<std::string> tweaks;
    fs::path key;
    std::string fault;  // the start of the one line verify prints
  };
  const fs::path good = pluginCopy("good");
  const fs::path lacking = pluginCopy("lacking");
  // The manifest still names this script, so contents.zip lacks a file the manifest requires.
  fs::remove(lacking / script);
  const fs::path badName = pluginCopy("bad-name");
  {
    // A number where name is expected gives INVALID_MANIFEST. tmp.write targets the same file as
    // badName, because both live under tmp/folders/bad-name.
    json m = manifest;
    m["name"] = 42;
    tmp.write("folders/bad-name/manifest.json", m.dump());
  }
  const std::vector<Case> cases = {
      {"missing entry",
       good,
       {"omit=SIGNATURE"},
       prodKey(),
       "✗ INVALID_PACKAGE: the package must hold exactly contents.zip, PUBKEY and SIGNATURE; it holds: "
       "contents.zip, PUBKEY"},
      {"extra entry",
       good,
       {"extra-entry"},
       prodKey(),
       "✗ INVALID_PACKAGE: the package must hold exactly contents.zip, PUBKEY and SIGNATURE; it holds: "
       "contents.zip, PUBKEY, SIGNATURE, README"},
      {"bad signature",
       good,
       {"flip-signature"},
       prodKey(),
       "✗ INVALID_SIGNATURE: SIGNATURE does not verify against PUBKEY over contents.zip"},
      {"another plug-in's key",
       good,
       {},
       otherKey,
       "✗ PLUGIN_ID_MISMATCH: PUBKEY gives the plug-in ID " + pluginIdOfKey(otherKey) +
           ", but this project's plug-in is " + project.prodId + " / " + project.devId},
      {"missing manifest file",
       lacking,
       {},
       prodKey(),
       "✗ FILE_NOT_FOUND_IN_PACKAGE: manifest.json names " + script +
           " (desktop.js), which contents.zip lacks"},
      {"path escape",
       good,
       {"inner-entry=../evil.js"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip holds an unsafe path: ../evil.js"},
      {"absolute name",
       good,
       {"inner-entry=/etc/evil.js"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip holds an unsafe path: /etc/evil.js"},
      {"backslash",
       good,
       {"inner-entry=js\\evil.js"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip holds an unsafe path: js\\evil.js"},
      {"bad manifest member",
       badName,
       {},
       prodKey(),
       "✗ INVALID_MANIFEST: name must be an object with ja and en"},
      {"drive letter",
       good,
       {"inner-entry=C:/evil.js"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip holds an unsafe path: C:/evil.js"},
      {"names differing in case",
       good,
       {"inner-entry=MANIFEST.JSON"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip holds names that differ only in case: manifest.json and "
       "MANIFEST.JSON"},
      {"local header under another name",
       good,
       {"inner-entry=js/evil.js", "local-name=js/evil.js=js/good.js"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip is not a readable ZIP: local header of js/evil.js names another "
       "entry"},
      {"two entries on one local record",
       good,
       {"inner-entry=x1.js", "share-local=manifest.json=x1.js"},
       prodKey(),
       "✗ INVALID_PACKAGE: contents.zip is not a readable ZIP: two entries share the local header of x1.js"},
      // A few kilobytes of package that unpack to an unclosed array: refused
      // by its size, never parsed.
      {"huge manifest",
       good,
       {"inner-data=manifest.json=[*3145728"},
       prodKey(),
       "✗ INVALID_MANIFEST: manifest.json has 3145728 bytes; at most 1048576 are read"},
      {"deep manifest",
       good,
       {"inner-data=manifest.json=[*65"},
       prodKey(),
       "✗ INVALID_MANIFEST: manifest.json nests arrays or objects deeper than 64 levels"},
  };
  // Each package gets its own numbered name (Broken1, Broken2, …), so no case overwrites the file
  // of an earlier one.
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pre-increment makes the first package Broken1-prod-v1.0.0.zip.
    const fs::path package = project.dir / "dist" / ("Broken" + std::to_string(++index) + "-prod-v1.0.0.zip");
    makePackage(c.folder, c.key, package, c.tweaks);

    auto r = tavik({"verify", package.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // Comparing whole vectors demands exactly one fault line, not just a line that contains the
    // expected text.
    EXPECT_EQ(faultLines(r.out), std::vector<std::string>{c.fault}) << r.out;

    r = tavik({"deploy", "--force", "--file", package.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // substr(4) removes the mark and its space, which take three UTF-8 bytes plus one. Deploy's
    // message carries the fault text without the mark, right after the package path line.
    EXPECT_NE(r.err.find("パッケージの検証に失敗しました: " + package.string() + "\n" + c.fault.substr(4)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(standin.getJson("/standin/requests.json")["requests"].size(), 0u)
        << standin.get("/standin/requests.json");
  }

  // Several faults at once: each has its line, in the order the platform
  // meets them.
  const fs::path both = project.dir / "dist/Both-prod-v1.0.0.zip";
  // Three faults in one package: a missing script from "lacking", a flipped signature and an
  // unsafe inner name. The expected order is signature, then unsafe path, then missing file.
  makePackage(lacking, prodKey(), both, {"flip-signature", "inner-entry=a/../../b"});
  auto r = tavik({"verify", both.string()});
  EXPECT_EQ(r.status, 1);
  const auto found = faultLines(r.out);
  // ASSERT, so the three lookups by index below never read past the end.
  ASSERT_EQ(found.size(), 3u) << r.out;
  EXPECT_TRUE(found[0].starts_with("✗ INVALID_SIGNATURE: ")) << found[0];
  EXPECT_TRUE(found[1].starts_with("✗ INVALID_PACKAGE: contents.zip holds an unsafe path: a/../../b"))
      << found[1];
  EXPECT_TRUE(found[2].starts_with("✗ FILE_NOT_FOUND_IN_PACKAGE: ")) << found[2];

  // A manifest naming thousands of missing files: the first twenty faults,
  // then how many more, in the text, in --json and in deploy's refusal.
  const fs::path many = pluginCopy("many");
  {
    json m = manifest;
    // 30000 missing names follow the script that does exist. Only the first 20 faults are listed,
    // leaving 30000 − 20 = 29980 "more".
    for (int i = 0; i < 30000; ++i) m["desktop"]["js"].push_back(fmt::format("m/{}.js", i));
    tmp.write("folders/many/manifest.json", m.dump());
  }
  const fs::path manyPackage = project.dir / "dist/Many-prod-v1.0.0.zip";
  makePackage(many, prodKey(), manyPackage);
  r = tavik({"verify", manyPackage.string()});
  EXPECT_EQ(r.status, 1);
  const auto listed = faultLines(r.out);
  ASSERT_EQ(listed.size(), 20u) << r.out.substr(0, 2000);
  EXPECT_EQ(listed[0],
            "✗ FILE_NOT_FOUND_IN_PACKAGE: manifest.json names m/0.js (desktop.js), which contents.zip lacks");
  EXPECT_EQ(
      listed[19],
      "✗ FILE_NOT_FOUND_IN_PACKAGE: manifest.json names m/19.js (desktop.js), which contents.zip lacks");
  // The remainder line is indented by two spaces in verify's text, while deploy's message below
  // has no indent.
  EXPECT_NE(r.out.find("\n  and 29980 more\n"), std::string::npos) << r.out.substr(0, 4000);
  // Output stays under 10000 bytes however many faults there are, which holds only because the
  // list is capped.
  EXPECT_LT(r.out.size(), 10000u);
  r = tavik({"verify", "--json", manyPackage.string()});
  EXPECT_EQ(r.status, 1);
  const json manyDoc = json::parse(r.out);
  EXPECT_EQ(manyDoc["faults"].size(), 20u);
  // In --json the remainder is a number beside the 20 listed faults.
  EXPECT_EQ(manyDoc["moreFaults"], 29980);
  r = tavik({"deploy", "--force", "--file", manyPackage.string()});
  EXPECT_EQ(r.status, 1);
  // Deploy's refusal ends with the twentieth fault, then the count of the rest, in the same cut.
  EXPECT_NE(r.err.find("m/19.js (desktop.js), which contents.zip lacks\nand 29980 more\n"), std::string::npos)
      << r.err.substr(0, 4000);
  EXPECT_LT(r.err.size(), 10000u);

  // Not a ZIP at all, and no file there.
  tmp.write("p/dist/garbage.zip", "PK\x03\x04 but not really");
  // The relative path matches tmp/p/dist, where tmp.write put the file. A file that is not a ZIP
  // gives a single INVALID_PACKAGE fault.
  r = tavik({"verify", "dist/garbage.zip"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(faultLines(r.out).size(), 1u) << r.out;
  EXPECT_NE(r.out.find("✗ INVALID_PACKAGE: the package is not a readable ZIP"), std::string::npos) << r.out;
  // A missing file is an error on stderr, not a fault line.
  r = tavik({"verify", "dist/none.zip"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: 指定されたファイルが見つかりません: ")) << r.err;
}

// What build writes verifies (by default the newest package of dist/), and
// the stand-in installs it under the same ID.
TEST_F(Verify, BuiltPackageVerifiesAndInstalls) {
  Standin standin;
  makeProject();
  ASSERT_FALSE(HasFatalFailure());
  // Without an argument verify looks in dist, which is still empty here, so it fails with an
  // error.
  auto r = tavik({"verify"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: dist にパッケージがありません\n")) << r.err;

  // After the build, verify without an argument finds this package and passes.
  const fs::path package = buildPackage();
  r = tavik({"verify"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("✓ " + package.string() + "\n  Plugin ID: " + project.prodId + "\n"))
      << r.out;
  EXPECT_NE(r.out.find("\n  バージョン: 1.0.0\n  対象: desktop, mobile\n  ファイル:\n"), std::string::npos)
      << r.out;
  const std::string manifestText = readText(project.dir / "dist/plugin/manifest.json");
  // Sizes are right-aligned in ten columns after a four-space indent. For example, a 523-byte
  // manifest gives seven spaces, then 523, two spaces and the name.
  EXPECT_NE(r.out.find(fmt::format("    {:>10}  manifest.json\n", manifestText.size())), std::string::npos)
      << r.out;
  const json installed = installPackage(standin, package);
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed["pluginId"], project.prodId);
  // r still holds the full verify output from above, which must carry no fault line.
  EXPECT_EQ(faultLines(r.out).size(), 0u);

  // Quiet: the verdict alone, without the details and the file list.
  for (const char* quiet : {"-q", "--quiet"}) {
    // Both quiet spellings print just the verdict line with the package path.
    r = tavik({"verify", quiet});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ " + package.string() + "\n") << quiet;
  }
}

// The whole of standard output is one document that python's json.tool
// reads; its members as documented.
json parsedDocument(const std::string& out) {
  // json.tool exits non-zero on trailing text or a second value, so status 0 shows stdout is
  // exactly one document. parse with exceptions off returns a discarded value instead of throwing.
  auto tool = runProgram("python3", {"-m", "json.tool"}, RunOptions{.stdinText = out});
  EXPECT_EQ(tool.status, 0) << "not one JSON document: " << out << tool.err;
  return json::parse(out, nullptr, false);
}

// The keys are sorted so that whole key sets can be compared as vectors, independent of how they
// are ordered.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST_F(Verify, JsonDocumentsThroughAPipe) {
  Standin good;
  Standin refusing({"--import-status", "500"});
  const fs::path bundle = tmp.write("ca-bundle.pem", readText(good.caFile) + readText(refusing.caFile));
  makeProject({{"first", good.domain(), {"a", "b"}}, {"second", refusing.domain(), {"a", "b"}}}, bundle);
  ASSERT_FALSE(HasFatalFailure());

  auto r = tavik({"build", "--json", "--mode", "prod", "--skip-version"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  json doc = parsedDocument(r.out);
  const fs::path package = project.dir / "dist/Sample-prod-v1.0.0.zip";
  EXPECT_EQ(keysOf(doc),
            (std::vector<std::string>{"bytes", "mode", "name", "package", "pluginId", "sha256", "version"}));
  EXPECT_EQ(doc["package"], package.string());
  EXPECT_EQ(doc["pluginId"], project.prodId);
  EXPECT_EQ(doc["mode"], "prod");
  EXPECT_EQ(doc["version"], "1.0.0");
  EXPECT_EQ(doc["bytes"], fs::file_size(package));
  auto digest = runProgram("sha256sum", {package.string()});
  // sha256sum prints 64 hex digits before the file name. The document must carry exactly those
  // digits.
  EXPECT_EQ(doc["sha256"], digest.out.substr(0, 64));
  EXPECT_TRUE(doc["name"].is_object() && doc["name"]["ja"].is_string() && doc["name"]["en"].is_string())
      << doc;

  // Without an argument verify takes the package just built.
  r = tavik({"verify", "--json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  doc = parsedDocument(r.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["pluginId"], project.prodId);
  EXPECT_EQ(doc["targets"], json::array({"desktop", "mobile"}));
  EXPECT_EQ(doc["faults"], json::array());
  bool manifestListed = false;
  for (const auto& f : doc["files"]) {
    if (f["path"] == "manifest.json") {
      manifestListed = true;
      EXPECT_EQ(f["bytes"], fs::file_size(project.dir / "dist/plugin/manifest.json"));
    }
  }
  EXPECT_TRUE(manifestListed) << doc;

  // A package with faults: the document lists them and the status is 1.
  const fs::path broken = project.dir / "dist/Broken-prod-v1.0.0.zip";
  // An extra entry and a flipped signature: the document lists INVALID_PACKAGE before
  // INVALID_SIGNATURE.
  makePackage(pluginCopy("broken"), prodKey(), broken, {"flip-signature", "extra-entry"});
  r = tavik({"verify", "--json", broken.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  doc = parsedDocument(r.out);
  EXPECT_EQ(doc["ok"], false);
  ASSERT_EQ(doc["faults"].size(), 2u) << doc;
  EXPECT_EQ(doc["faults"][0]["code"], "INVALID_PACKAGE");
  EXPECT_EQ(doc["faults"][1]["code"], "INVALID_SIGNATURE");
  // Removed so that dist again holds only the package from the build.
  fs::remove(broken);

  r = tavik({"doctor", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  doc = parsedDocument(r.out);
  ASSERT_TRUE(doc["checks"].is_array() && !doc["checks"].empty()) << r.out;
  EXPECT_TRUE(doc["ok"].is_boolean()) << r.out;
  for (const auto& check : doc["checks"]) {
    // Every doctor check has exactly these four members, and its status is one of the four listed
    // values.
    EXPECT_EQ(keysOf(check), (std::vector<std::string>{"id", "message", "name", "status"}));
    EXPECT_TRUE(check["status"] == "ok" || check["status"] == "warn" || check["status"] == "error" ||
                check["status"] == "skipped")
        << check;
  }

  // One target fails: the document names it with its error, in the order
  // served, and the status is 1 as without --json.
  r = tavik({"deploy", "--json", "--force", "--file", package.string()});
  // Status 1 even though the first target succeeded: one failed target is enough.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  doc = parsedDocument(r.out);
  EXPECT_EQ(keysOf(doc),
            (std::vector<std::string>{"mode", "package", "pluginId", "rebuilt", "targets", "version"}));
  EXPECT_EQ(doc["mode"], "prod");
  EXPECT_EQ(doc["rebuilt"], false);
  EXPECT_EQ(doc["pluginId"], project.prodId);
  EXPECT_EQ(doc["version"], "1.0.0");
  ASSERT_EQ(doc["targets"].size(), 2u) << doc;
  // A successful target carries null for both error and code.
  EXPECT_EQ(doc["targets"][0], (json{{"name", "first"},
                                     {"domain", good.domain()},
                                     {"ok", true},
                                     {"error", nullptr},
                                     {"code", nullptr}}));
  EXPECT_EQ(doc["targets"][1]["name"], "second");
  EXPECT_EQ(doc["targets"][1]["ok"], false);
  EXPECT_NE(doc["targets"][1]["error"].get<std::string>().find("500"), std::string::npos) << doc;
  EXPECT_EQ(doc["targets"][1]["code"], "platform-error") << doc;

  // A question --json cannot ask is an error, as without a terminal; stdout
  // stays empty.
  r = tavik({"deploy", "--json"});
  // Nothing reaches stdout when the command fails before it can write its document.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--json の実行中は質問できません"), std::string::npos) << r.err;
}

// On a terminal as well: standard output holds the document alone (standard
// error goes to a file), and no question is asked.
TEST_F(Verify, JsonDocumentsOnATerminal) {
  makeProject();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path err = tmp.path / "stderr.txt";
  // sh runs tavik under a pseudo-terminal with $0 set to the binary and $1 set to the stderr file.
  // args is spliced in unquoted, so sh splits it into words.
  auto onTerminal = [&](const std::string& args) {
    auto s = std::make_unique<PtySession>(
        "sh", std::vector<std::string>{"-c", "exec \"$0\" " + args + " 2>\"$1\"", TAVIK_BINARY, err.string()},
        ptyOptions(project.dir, env));
    const int status = s->wait();
    std::string out = s->output();
    // The terminal turns each newline into CR LF. This converts them back so that JSON and
    // equality checks see plain newlines.
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.replace(at, 2, "\n");
    return std::pair{status, out};
  };
  // Without --skip-version the build would have to ask something, and --json refuses that even on
  // a terminal.
  auto [status, out] = onTerminal("build --json --mode prod");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(readText(err).find("--json の実行中は質問できません"), std::string::npos) << readText(err);

  // Mode pre signs with the development key, so the document carries devId.
  std::tie(status, out) = onTerminal("build --json --mode pre --skip-version");
  ASSERT_EQ(status, 0) << out << readText(err);
  json doc = parsedDocument(out);
  EXPECT_EQ(doc["mode"], "pre");
  EXPECT_EQ(doc["pluginId"], project.devId);

  // verify without an argument takes the newest package, which is the pre build just written.
  std::tie(status, out) = onTerminal("verify --json");
  EXPECT_EQ(status, 0) << out << readText(err);
  doc = parsedDocument(out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["pluginId"], project.devId);

  std::tie(status, out) = onTerminal("doctor --json");
  EXPECT_EQ(status, 0) << out << readText(err);
  EXPECT_TRUE(parsedDocument(out)["checks"].is_array()) << out;
}

// A package the platform would refuse fails the build, and the dist/ of the
// build before comes back.
TEST_F(Verify, BuildFailsOnAFaultyPackageAndKeepsTheOldDist) {
  makeProject();
  ASSERT_FALSE(HasFatalFailure());
  // The first, good build. Its bytes are kept to prove that the failed build leaves the file
  // untouched.
  const fs::path old = buildPackage();
  const std::string oldBytes = readText(old);
  json manifest = json::parse(readText(project.dir / ".tavik/manifest.json"));
  manifest["name"] = 42;
  // A new version gives the failed build its own file name (v2.0.0), so any leftover package would
  // show up in the listing below.
  manifest["version"] = "2.0.0";
  tmp.write("p/.tavik/manifest.json", manifest.dump());

  auto r = tavik({"build", "--mode", "prod", "--skip-version"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("パッケージ検証エラー: " + (project.dir / "dist").string()), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(".zip\nINVALID_MANIFEST: name must be an object with ja and en\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(readText(old), oldBytes);
  std::vector<std::string> packages;
  // Only .zip names are collected. The expected result is the old package alone.
  for (const auto& e : fs::directory_iterator(project.dir / "dist")) {
    if (e.path().extension() == ".zip") packages.push_back(e.path().filename().string());
  }
  EXPECT_EQ(packages, std::vector<std::string>{old.filename().string()});
  // dist/plugin is back to the first build's manifest, not the one the failed build wrote.
  EXPECT_EQ(json::parse(readText(project.dir / "dist/plugin/manifest.json"))["version"], "1.0.0");
}

}  // namespace
}  // namespace tavik::test
