// `tavik.exe init` answered by flags in a folder named "テスト プロジェクト",
// beside the Linux binary's init with the same flags: the same project, keys
// and a certificate that openssl on Linux accepts. Stock Windows has no
// openssl program, so tavik.exe makes the certificate itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_node_tools.hpp"
#include "support/init_fixture.hpp"
#include "wine/wine_support.hpp"

namespace tavik::test::wine {
namespace {

const char* const kFolderName = "テスト プロジェクト";

// Every flag of init (--create-dir loses to nothing here: the project goes
// into the current folder). The domain is this test's own: wine keeps the
// password in the prefix's credential store, which other tests share.
std::vector<std::string> initArgs() {
  return std::vector<std::string>{"init", "--name", "サンプル プラグイン"} + answerFlags("wine-init-test") +
         std::vector<std::string>{"--desktop",  "--mobile",   "--package-manager",
                                  "npm",        "--username", "wine-user",
                                  "--password", "wine-pass",  "--no-create-dir"};
}

// Files and folders under `root`, as relative paths with forward slashes
// (folders end in one).
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) name += "/";
    out.insert(name);
  }
  return out;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text with the loader record's moment of writing, which must be an RFC
// 3339 date-time, left out.
std::string withoutMoment(const std::string& text) {
  static const std::regex moment(
      R"re("generatedAt": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d))")re");
  std::smatch found;
  if (!std::regex_search(text, found, moment)) return text;
  return found.prefix().str() + "\"generatedAt\": \"<moment>\"" + found.suffix().str();
}

struct Ids {
  std::string dev;
  std::string prod;
};

Ids pluginIds(const fs::path& root) {
  const auto meta = nlohmann::json::parse(readText(root / ".tavik/managed/loader.meta.json"));
  return {meta["pluginIds"]["dev"].get<std::string>(), meta["pluginIds"]["prod"].get<std::string>()};
}

RunResult openssl(const std::vector<std::string>& args) { return runProgram("openssl", args); }

// What openssl says of a certificate file: subject, issuer, names, the
// signature algorithm, the key size, the validity in days.
struct CertificateFacts {
  std::string subject;
  std::string issuer;
  std::string names;
  bool sha256 = false;
  bool rsa2048 = false;
  long days = 0;
};

CertificateFacts certificateFacts(const fs::path& cert) {
  CertificateFacts facts;
  const RunResult text = openssl({"x509", "-in", cert.string(), "-noout", "-text"});
  EXPECT_EQ(text.status, 0) << text.err;
  facts.sha256 = text.out.find("Signature Algorithm: sha256WithRSAEncryption") != std::string::npos;
  facts.rsa2048 = text.out.find("Public-Key: (2048 bit)") != std::string::npos;
  facts.subject = openssl({"x509", "-in", cert.string(), "-noout", "-subject"}).out;
  facts.issuer = openssl({"x509", "-in", cert.string(), "-noout", "-issuer"}).out;
  facts.names = openssl({"x509", "-in", cert.string(), "-noout", "-ext", "subjectAltName"}).out;
  // The validity as openssl counts it: still valid in 364 days, no longer in
  // 366.
  const bool in364 = openssl({"x509", "-in", cert.string(), "-noout", "-checkend", "31449600"}).status == 0;
  const bool in366 = openssl({"x509", "-in", cert.string(), "-noout", "-checkend", "31622400"}).status == 0;
  facts.days = in364 && !in366 ? 365 : -1;
  return facts;
}

class WineInit : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFakePackageManagers(tmp.path / "linux-bin", tmp.path / "linux-npm.log", {"npm"});
    ASSERT_FALSE(HasFatalFailure());
    // npm on Windows is npm.cmd; this one notes its arguments and succeeds.
    windowsBin = tmp.path / "windows-bin";
    fs::create_directories(windowsBin);
    std::ofstream(windowsBin / "npm.cmd") << "@echo off\r\n"
                                             "echo npm %*> \"%~dp0npm.log\"\r\n"
                                             "exit /b 0\r\n";
  }

  // The Linux binary in tmp/linux/<folder>, with the stand-in npm first on
  // the search path and no credential store.
  RunResult initOnLinux() const {
    const fs::path dir = tmp.path / "linux" / kFolderName;
    fs::create_directories(dir);
    RunOptions options;
    options.dir = dir;
    options.env["PATH"] = (tmp.path / "linux-bin").string() + ":" + std::getenv("PATH");
    options.env["NO_COLOR"] = "1";
    return runTavik(initArgs(), options);
  }

  // tavik.exe in tmp/windows/<folder>, the Windows search path given the
  // folder of npm.cmd (WINEPATH) and nothing with an openssl in it.
  RunResult initOnWindows(const fs::path& extraBin = {}) const {
    const fs::path dir = tmp.path / "windows" / kFolderName;
    fs::create_directories(dir);
    RunOptions options;
    options.dir = dir;
    options.env["WINEPATH"] = (extraBin.empty() ? "" : windowsPath(extraBin) + ";") + windowsPath(windowsBin);
    options.env["NO_COLOR"] = "1";
    return runWindowsTavik(initArgs(), options);
  }

  TempDir tmp;
  fs::path windowsBin;
};

TEST_F(WineInit, WritesTheSameProjectAsLinuxWithItsOwnKeysAndCertificate) {
  const RunResult linux = initOnLinux();
  ASSERT_EQ(linux.status, 0) << linux.out << linux.err;
  const RunResult windows = initOnWindows();
  ASSERT_EQ(windows.status, 0) << windows.out << windows.err;
  EXPECT_EQ(windows.err, "");
  const fs::path linuxRoot = tmp.path / "linux" / kFolderName;
  const fs::path windowsRoot = tmp.path / "windows" / kFolderName;

  // Both ran the package manager once, in the project.
  EXPECT_EQ(readText(tmp.path / "linux-npm.log"), "npm install in " + linuxRoot.string() + "\n");
  ASSERT_TRUE(fs::exists(windowsBin / "npm.log")) << windows.out;
  EXPECT_EQ(readText(windowsBin / "npm.log"), "npm install\r\n");

  // The same files and folders.
  const std::set<std::string> files = tree(linuxRoot);
  EXPECT_EQ(tree(windowsRoot), files);

  // Each side made its own keys, hence its own plug-in IDs; with those
  // swapped, every file but the keys and the certificate is the same.
  const Ids linuxIds = pluginIds(linuxRoot);
  const Ids windowsIds = pluginIds(windowsRoot);
  ASSERT_EQ(windowsIds.dev.size(), 32u);
  EXPECT_NE(windowsIds.dev, linuxIds.dev);
  EXPECT_NE(windowsIds.prod, linuxIds.prod);
  const std::set<std::string> ownSecrets = {".tavik/keys/private.dev.ppk", ".tavik/keys/private.prod.ppk",
                                            ".tavik/certs/localhost.pem", ".tavik/certs/localhost-key.pem"};
  std::set<std::string> holdingIds;
  for (const std::string& name : files) {
    if (name.ends_with("/") || ownSecrets.contains(name) || !fs::exists(windowsRoot / name)) continue;
    SCOPED_TRACE(name);
    const std::string linuxText = readText(linuxRoot / name);
    const std::string windowsText = readText(windowsRoot / name);
    if (linuxText == windowsText) continue;
    holdingIds.insert(name);
    EXPECT_EQ(withoutMoment(replaceAll(replaceAll(windowsText, windowsIds.dev, linuxIds.dev), windowsIds.prod,
                                       linuxIds.prod)),
              withoutMoment(linuxText));
  }
  // The password went to the Credential Manager: no file of the project
  // holds it.
  for (const std::string& name : files) {
    if (name.ends_with("/") || !fs::exists(windowsRoot / name)) continue;
    EXPECT_EQ(readText(windowsRoot / name).find("wine-pass"), std::string::npos) << name;
  }
  // Only the loader's record: both plug-in IDs and the moment it was written.
  EXPECT_EQ(holdingIds, (std::set<std::string>{".tavik/managed/loader.meta.json"}));
  EXPECT_NE(withoutMoment(readText(windowsRoot / ".tavik/managed/loader.meta.json")),
            readText(windowsRoot / ".tavik/managed/loader.meta.json"))
      << "no RFC 3339 moment of writing";

  // The same words on screen: Linux adds the warning that no credential
  // store took the password (wine's Credential Manager did).
  const std::string storeWarning =
      "⚠ 資格情報ストアを利用できないため、パスワードを保存しませんでした。"
      ".env の TAVIK_USERNAME と TAVIK_PASSWORD で指定できます\n";
  EXPECT_EQ(replaceAll(replaceAll(windows.out, windowsIds.dev, linuxIds.dev), windowsIds.prod, linuxIds.prod),
            replaceAll(linux.out, storeWarning, ""));

  // Both signing keys are sound RSA keys of the size the Linux binary makes.
  for (const char* key : {".tavik/keys/private.dev.ppk", ".tavik/keys/private.prod.ppk"}) {
    SCOPED_TRACE(key);
    const RunResult checked = openssl({"rsa", "-check", "-noout", "-in", (windowsRoot / key).string()});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "RSA key ok\n");
    const std::string size = "Private-Key: (1024 bit, 2 primes)";
    EXPECT_NE(openssl({"rsa", "-text", "-noout", "-in", (windowsRoot / key).string()}).out.find(size),
              std::string::npos);
    EXPECT_NE(openssl({"rsa", "-text", "-noout", "-in", (linuxRoot / key).string()}).out.find(size),
              std::string::npos);
  }

  // The certificate: what the Linux binary got from the openssl program, its
  // key sound and its own, and openssl verifies it as the self-signed
  // certificate it is.
  const fs::path cert = windowsRoot / ".tavik/certs/localhost.pem";
  const fs::path certKey = windowsRoot / ".tavik/certs/localhost-key.pem";
  const CertificateFacts facts = certificateFacts(cert);
  const CertificateFacts expected = certificateFacts(linuxRoot / ".tavik/certs/localhost.pem");
  EXPECT_EQ(facts.subject, "subject=CN = localhost\n");
  EXPECT_EQ(facts.issuer, "issuer=CN = localhost\n");
  EXPECT_EQ(facts.names, expected.names);
  EXPECT_NE(facts.names.find("DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"),
            std::string::npos)
      << facts.names;
  EXPECT_TRUE(facts.sha256);
  EXPECT_TRUE(facts.rsa2048);
  EXPECT_EQ(facts.days, 365);
  EXPECT_EQ(expected.days, 365);
  const RunResult keyChecked = openssl({"pkey", "-check", "-noout", "-in", certKey.string()});
  EXPECT_EQ(keyChecked.status, 0) << keyChecked.out << keyChecked.err;
  EXPECT_EQ(openssl({"x509", "-in", cert.string(), "-noout", "-pubkey"}).out,
            openssl({"pkey", "-in", certKey.string(), "-pubout"}).out);
  const RunResult verified = openssl({"verify", "-CAfile", cert.string(), cert.string()});
  EXPECT_EQ(verified.out, cert.string() + ": OK\n") << verified.err;
  EXPECT_NE(readText(certKey).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
}

// The certificate above was tavik.exe's own: with an openssl program on the
// Windows search path, init runs that program (this one notes its call and
// fails), and stops at the certificate as it does on Linux.
TEST_F(WineInit, AnOpensslProgramOnTheSearchPathIsUsedInstead) {
  const fs::path otherBin = tmp.path / "openssl-bin";
  fs::create_directories(otherBin);
  std::ofstream(otherBin / "openssl.cmd") << "@echo off\r\n"
                                             "echo openssl %1 %2 %3 %4> \"%~dp0openssl.log\"\r\n"
                                             "exit /b 3\r\n";
  const RunResult windows = initOnWindows(otherBin);
  EXPECT_EQ(windows.status, 1) << windows.out;
  ASSERT_TRUE(fs::exists(otherBin / "openssl.log")) << windows.out << windows.err;
  EXPECT_EQ(readText(otherBin / "openssl.log"), "openssl req -x509 -newkey rsa:2048\r\n");
  EXPECT_NE(windows.err.find("Error: 証明書生成エラー: "), std::string::npos) << windows.err;
  EXPECT_NE(windows.out.find("  証明書...\n"), std::string::npos) << windows.out;
  const fs::path root = tmp.path / "windows" / kFolderName;
  EXPECT_FALSE(fs::exists(root / ".tavik/certs/localhost.pem"));
  EXPECT_FALSE(fs::exists(root / ".tavik/keys/private.dev.ppk"));
  EXPECT_FALSE(fs::exists(windowsBin / "npm.log"));
}

}  // namespace
}  // namespace tavik::test::wine
