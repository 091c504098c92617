// `tavik trust`: the user's local certificate authority, the stores it is
// installed into (a private NSS database, read by a real headless Chromium),
// the project certificate it issues, and its removal.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "project/lock.hpp"
#include "support/background_process.hpp"
#include "support/held_project_lock.hpp"
#include "support/init_fixture.hpp"
#include "support/tavik_runner.hpp"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A user's home with its configuration folder, and a project (only its
// settings file and a self-signed certificate, as init leaves them).
struct TrustFixture {
  TempDir home;
  TempDir project;

  TrustFixture() {
    project.write(".tavik/config.json", "{}\n");
    fs::create_directories(project.path / ".tavik/certs");
    RunResult made =
        runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "365", "-subj",
                               "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1",
                               "-keyout", key().string(), "-out", cert().string()});
    EXPECT_EQ(made.status, 0) << made.err;
  }
  fs::path caDir() const { return home.path / ".config/tavik/ca"; }
  fs::path caCert() const { return caDir() / "ca.pem"; }
  fs::path caKey() const { return caDir() / "ca-key.pem"; }
  fs::path cert() const { return project.path / ".tavik/certs/localhost.pem"; }
  fs::path key() const { return project.path / ".tavik/certs/localhost-key.pem"; }
  fs::path nssdb() const { return home.path / ".pki/nssdb"; }

  RunOptions options(const fs::path& dir = {}) const {
    RunOptions o;
    o.dir = dir.empty() ? project.path : dir;
    o.env = {{"HOME", home.path.string()},
             {"XDG_CONFIG_HOME", (home.path / ".config").string()},
             {"NO_COLOR", "1"}};
    return o;
  }
  RunResult tavik(const std::vector<std::string>& args, const fs::path& dir = {}) const {
    return runTavik(args, options(dir));
  }
  // tavik under a umask, started by a shell that sets it.
  RunResult tavikUnderUmask(const std::string& umask, const std::vector<std::string>& args) const {
    std::vector<std::string> all{"-c", "umask " + umask + " && exec \"$0\" \"$@\"", TAVIK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions o = options();
    o.env["PATH"] = std::getenv("PATH");
    return runProgram("sh", all, o);
  }
  bool nssHoldsCa() const {
    if (!fs::exists(nssdb() / "cert9.db")) return false;
    return runProgram("certutil", {"-L", "-d", "sql:" + nssdb().string(), "-n", "tavik local CA"}).status ==
           0;
  }
  // `openssl verify` of a certificate against the CA alone.
  RunResult verify(const fs::path& certificate) const {
    return runProgram("openssl", {"verify", "-CAfile", caCert().string(), certificate.string()});
  }
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Everything under the folder, as relative paths.
std::set<std::string> filesUnder(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(fs::relative(e.path(), dir).string());
  return out;
}

// The CA is made under the user's configuration folder, never in the
// project; it vouches for the project's new certificate, and name
// constraints keep it from vouching for any other name.
TEST(Trust, MakesAConstrainedCaAndReissuesTheProjectCertificate) {
  TrustFixture f;
  const auto before = filesUnder(f.project.path);
  RunResult r = f.tavik({"trust"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(f.caCert()));
  ASSERT_TRUE(fs::exists(f.caKey()));
  EXPECT_EQ(modeOf(f.caDir()), 0700u);
  EXPECT_TRUE(contains(r.out, "Chromium (~/.pki/nssdb) に登録しました")) << r.out;
  EXPECT_TRUE(contains(r.out, ".tavik/certs/localhost.pem をローカル認証局で発行し直しました")) << r.out;
  EXPECT_TRUE(f.nssHoldsCa());

  // Nothing of the CA in the project: the same files, none holding its key.
  EXPECT_EQ(filesUnder(f.project.path), before);
  const std::string caKeyText = readText(f.caKey());
  for (const auto& e : fs::recursive_directory_iterator(f.project.path)) {
    if (e.is_regular_file()) {
      EXPECT_FALSE(contains(readText(e.path()), caKeyText.substr(28, 40))) << e.path();
    }
  }

  // The project certificate: issued by the CA, same names and modes.
  RunResult verified = f.verify(f.cert());
  EXPECT_EQ(verified.out, f.cert().string() + ": OK\n") << verified.err;
  EXPECT_EQ(modeOf(f.key()), 0600u);
  EXPECT_EQ(runProgram("openssl", {"pkey", "-in", f.key().string(), "-pubout"}).out,
            runProgram("openssl", {"x509", "-in", f.cert().string(), "-noout", "-pubkey"}).out);
  const std::string leaf = runProgram("openssl", {"x509", "-in", f.cert().string(), "-noout", "-text"}).out;
  for (const char* line : {"Issuer: CN = tavik local CA", "Subject: CN = localhost", "Public-Key: (2048 bit)",
                           "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"}) {
    EXPECT_TRUE(contains(leaf, line)) << line << " in\n" << leaf;
  }

  // The CA: P-256, CA:TRUE with path length 0, only certificate and CRL
  // signing, critical name constraints of the three local names, two years.
  const std::string ca = runProgram("openssl", {"x509", "-in", f.caCert().string(), "-noout", "-text"}).out;
  for (const char* line :
       {"ASN1 OID: prime256v1", "X509v3 Basic Constraints: critical\n                CA:TRUE, pathlen:0",
        "X509v3 Key Usage: critical\n                Certificate Sign, CRL Sign",
        "X509v3 Name Constraints: critical\n                Permitted:\n                  DNS:localhost\n"
        "                  IP:127.0.0.1/255.255.255.255\n"
        "                  IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF\n"}) {
    EXPECT_TRUE(contains(ca, line)) << line << " in\n" << ca;
  }
  EXPECT_EQ(
      runProgram("openssl", {"x509", "-in", f.caCert().string(), "-noout", "-checkend", "62985600"}).status,
      0);
  EXPECT_NE(
      runProgram("openssl", {"x509", "-in", f.caCert().string(), "-noout", "-checkend", "63158460"}).status,
      0);

  // A certificate for another name, signed with the CA's key, is refused.
  TempDir other;
  const fs::path otherKey = other.path / "key.pem", otherCsr = other.path / "req.csr",
                 otherCert = other.path / "cert.pem";
  const fs::path ext = other.write("ext.cnf", "subjectAltName=DNS:example.com\n");
  ASSERT_EQ(runProgram("openssl", {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=example.com",
                                   "-keyout", otherKey.string(), "-out", otherCsr.string()})
                .status,
            0);
  ASSERT_EQ(runProgram("openssl", {"x509", "-req", "-in", otherCsr.string(), "-CA", f.caCert().string(),
                                   "-CAkey", f.caKey().string(), "-CAcreateserial", "-days", "30", "-extfile",
                                   ext.string(), "-out", otherCert.string()})
                .status,
            0);
  RunResult refused = f.verify(otherCert);
  EXPECT_NE(refused.status, 0) << refused.out;
  EXPECT_TRUE(contains(refused.out + refused.err, "permitted subtree violation"))
      << refused.out << refused.err;

  // Nor for mail or code signing: the CA serves TLS servers alone, and a mail
  // address outside "invalid" breaks its constraints.
  EXPECT_TRUE(contains(ca, "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n"))
      << ca;
  EXPECT_TRUE(contains(ca, "                  email:invalid\n                  URI:invalid\n")) << ca;
  // Each for localhost, so that only the use or the extra name is wrong.
  const fs::path localCsr = other.path / "local.csr";
  ASSERT_EQ(runProgram("openssl", {"req", "-new", "-key", otherKey.string(), "-subj", "/CN=localhost", "-out",
                                   localCsr.string()})
                .status,
            0);
  struct Misuse {
    const char* name;
    const char* extensions;
    std::vector<std::string> verifyFlags;
  };
  for (const Misuse& m :
       {Misuse{"S/MIME", "extendedKeyUsage=emailProtection\n", {"-purpose", "smimesign"}},
        Misuse{"a mail address", "subjectAltName=DNS:localhost,email:someone@example.com\n", {}},
        Misuse{"a URI", "subjectAltName=DNS:localhost,URI:https://example.com/\n", {}}}) {
    SCOPED_TRACE(m.name);
    const fs::path misuseExt = other.write("misuse.cnf", m.extensions);
    const fs::path misuseCert = other.path / "misuse.pem";
    ASSERT_EQ(runProgram("openssl", {"x509", "-req", "-in", localCsr.string(), "-CA", f.caCert().string(),
                                     "-CAkey", f.caKey().string(), "-CAcreateserial", "-days", "30",
                                     "-extfile", misuseExt.string(), "-out", misuseCert.string()})
                  .status,
              0);
    std::vector<std::string> args{"verify", "-CAfile", f.caCert().string()};
    args.insert(args.end(), m.verifyFlags.begin(), m.verifyFlags.end());
    args.push_back(misuseCert.string());
    RunResult misused = runProgram("openssl", args);
    EXPECT_NE(misused.status, 0) << misused.out << misused.err;
  }

  // A second run keeps the CA and issues again.
  const std::string caText = readText(f.caCert());
  RunResult again = f.tavik({"trust"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(readText(f.caCert()), caText);
  EXPECT_EQ(f.verify(f.cert()).status, 0);
}

// The CA's key is the owner's alone whatever the umask, and the project's
// key stays 0600.
TEST(Trust, CaKeyIsPrivateUnderAnyUmask) {
  for (const char* umask : {"000", "022", "077"}) {
    SCOPED_TRACE(umask);
    TrustFixture f;
    RunResult r = f.tavikUnderUmask(umask, {"trust"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(modeOf(f.caKey()), 0600u);
    EXPECT_EQ(modeOf(f.caDir()), 0700u);
    EXPECT_EQ(modeOf(f.key()), 0600u);
  }
}

// --status before, after, and once --uninstall took the CA out of the store
// and deleted it; outside a project no certificate is touched.
TEST(Trust, StatusAndUninstall) {
  TrustFixture f;
  TempDir elsewhere;
  RunResult none = f.tavik({"trust", "--status"}, elsewhere.path);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "ローカル認証局: なし (" + f.caDir().string() + ")\n");

  // A Firefox profile with a certificate database, and a folder that is none.
  const fs::path profile = f.home.path / ".mozilla/firefox/abc123.default-release";
  fs::create_directories(profile);
  fs::create_directories(f.home.path / ".mozilla/firefox/Crash Reports");
  ASSERT_EQ(runProgram("certutil", {"-N", "-d", "sql:" + profile.string(), "--empty-password"}).status, 0);
  const auto firefoxHolds = [&] {
    return runProgram("certutil", {"-L", "-d", "sql:" + profile.string(), "-n", "tavik local CA"}).status ==
           0;
  };

  RunResult made = f.tavik({"trust"}, elsewhere.path);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_FALSE(contains(made.out, "発行し直しました")) << made.out;
  EXPECT_TRUE(filesUnder(elsewhere.path).empty());
  EXPECT_NE(f.verify(f.cert()).status, 0) << "the project's certificate was changed from outside it";
  EXPECT_TRUE(contains(made.out, "Firefox (~/.mozilla/firefox/abc123.default-release) に登録しました"))
      << made.out;
  EXPECT_TRUE(firefoxHolds());
  EXPECT_FALSE(fs::exists(f.home.path / ".mozilla/firefox/Crash Reports/cert9.db"));

  RunResult status = f.tavik({"trust", "--status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(contains(status.out, "ローカル認証局: " + f.caDir().string() + "\n有効期限: 20")) << status.out;
  EXPECT_TRUE(contains(status.out,
                       " UTC\n登録先:\n  ✓ Chromium (~/.pki/nssdb)\n  ✓ Firefox "
                       "(~/.mozilla/firefox/abc123.default-release)\n"))
      << status.out;

  EXPECT_FALSE(contains(status.out, "以前のリリースで作成した認証局です")) << status.out;

  RunResult removed = f.tavik({"trust", "--uninstall"});
  ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
  EXPECT_TRUE(contains(removed.out, "Chromium (~/.pki/nssdb) から削除しました")) << removed.out;
  EXPECT_FALSE(f.nssHoldsCa());
  EXPECT_FALSE(firefoxHolds());
  EXPECT_FALSE(fs::exists(f.caDir()));
  EXPECT_EQ(f.tavik({"trust", "--status"}).out, none.out);

  RunResult both = f.tavik({"trust", "--status", "--uninstall"});
  EXPECT_EQ(both.status, 1);
}

// An authority of an earlier release (no extended key usage) keeps working
// and --status says how to make it anew; one whose key is not its
// certificate's (a run ended between the two writes) is made anew by the
// next `tavik trust`, and the project's certificate verifies against it.
TEST(Trust, OldOrHalfWrittenCaIsNamedOrMadeAnew) {
  TrustFixture f;
  ASSERT_EQ(f.tavik({"trust"}).status, 0);
  TempDir old;
  const fs::path oldKey = old.path / "ca-key.pem", oldCert = old.path / "ca.pem";
  ASSERT_EQ(runProgram("openssl",
                       {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", oldKey.string(), "-out", oldCert.string(), "-subj", "/CN=tavik local CA",
                        "-days", "30", "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"})
                .status,
            0);
  fs::copy_file(oldCert, f.caCert(), fs::copy_options::overwrite_existing);
  fs::copy_file(oldKey, f.caKey(), fs::copy_options::overwrite_existing);
  RunResult status = f.tavik({"trust", "--status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(contains(status.out,
                       "⚠ 以前のリリースで作成した認証局です。HTTPS 以外の用途 (メール、コード署名) "
                       "を制限するには tavik trust --uninstall の後 tavik trust で作り直してください\n"))
      << status.out;

  // A new key beside the old certificate.
  ASSERT_EQ(runProgram("openssl", {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                                   "-out", f.caKey().string()})
                .status,
            0);
  RunResult again = f.tavik({"trust"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(contains(again.out, "ローカル認証局を作成しました")) << again.out;
  EXPECT_EQ(f.verify(f.cert()).out, f.cert().string() + ": OK\n");
  EXPECT_EQ(runProgram("openssl", {"pkey", "-in", f.caKey().string(), "-pubout"}).out,
            runProgram("openssl", {"x509", "-in", f.caCert().string(), "-noout", "-pubkey"}).out);
  EXPECT_FALSE(contains(f.tavik({"trust", "--status"}).out, "以前のリリース"));
}

// While another tavik writes the project, `tavik trust` there says the
// project is busy before it makes or installs anything; --status, which
// writes nothing, still answers. Once the lock is free it runs.
TEST(Trust, BusyProjectStopsItBeforeAnythingChanges) {
  TrustFixture f;
  const std::string cert = readText(f.cert()), key = readText(f.key());
  {
    HeldProjectLock held(f.project.path);
    RunResult r = f.tavik({"trust"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.err.starts_with(std::string("Error: ") + project::kProjectBusyMessage + "\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(f.caDir()));
    EXPECT_FALSE(fs::exists(f.nssdb()));
    EXPECT_EQ(readText(f.cert()), cert);
    EXPECT_EQ(readText(f.key()), key);
    RunResult status = f.tavik({"trust", "--status"});
    EXPECT_EQ(status.status, 0) << status.err;
  }
  RunResult r = f.tavik({"trust"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(f.verify(f.cert()).status, 0);
  EXPECT_FALSE(fs::exists(f.project.path / ".tavik/tavik.lock"));
}

// Without certutil the command names the package to install, and makes no
// CA that no store holds.
TEST(Trust, MissingCertutilNamesThePackage) {
  TrustFixture f;
  TempDir bin;  // a search path without certutil
  RunOptions o = f.options();
  o.env["PATH"] = bin.path.string();
  RunResult r = runTavik({"trust"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "certutil が見つかりません")) << r.err;
  EXPECT_TRUE(contains(r.err, "libnss3-tools")) << r.err;
  EXPECT_FALSE(fs::exists(f.caKey()));
}

// The system store, only inside a mount namespace of the test's own: copies
// of the system's certificate folders are mounted over them there, and the
// update hooks (which would reach beyond these folders) hidden, so
// update-ca-certificates writes the copies and the machine's store stays as
// it was. Commands run inside it through nsenter.
struct PrivateSystemStore {
  TempDir work;
  std::unique_ptr<BackgroundProcess> holder;
  std::string unavailable;  // why there is no such namespace here

  PrivateSystemStore() {
    if (::geteuid() != 0) {
      unavailable = "the system store is written by root only";
      return;
    }
    for (const char* program : {"unshare", "nsenter", "update-ca-certificates"}) {
      if (runProgram("sh", {"-c", "command -v " + std::string(program)}).status != 0) {
        unavailable = std::string(program) + " is not installed";
        return;
      }
    }
    static constexpr const char* kScript =
        "set -e\n"
        "w=$1\n"
        "[ -d /usr/local/share/ca-certificates ] && [ -d /etc/ssl/certs ]\n"
        "cp -a /etc/ssl/certs \"$w/etc-ssl-certs\"\n"
        "mkdir \"$w/local-ca\"\n"
        "cp -a /usr/local/share/ca-certificates/. \"$w/local-ca/\"\n"
        "mount --bind \"$w/etc-ssl-certs\" /etc/ssl/certs\n"
        "mount --bind \"$w/local-ca\" /usr/local/share/ca-certificates\n"
        "if [ -d /etc/ca-certificates/update.d ]; then\n"
        "  mount -t tmpfs tmpfs /etc/ca-certificates/update.d\n"
        "fi\n"
        ": > \"$w/ready\"\n"
        "exec sleep 900\n";
    holder = std::make_unique<BackgroundProcess>(
        "unshare",
        std::vector<std::string>{"--mount", "--propagation", "private", "sh", "-c", kScript, "sh",
                                 work.path.string()},
        work.path, std::vector<std::pair<std::string, std::string>>{}, work.path / "holder.log");
    for (int i = 0; i < 400 && !fs::exists(work.path / "ready") && holder->running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!fs::exists(work.path / "ready")) unavailable = "no private mount namespace: " + holder->logText();
  }

  // `program` run inside the namespace.
  RunResult run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--target", std::to_string(holder->pid), "--mount", "--", program};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("nsenter", all);
  }
  // tavik run inside the namespace, in the project, as TrustFixture runs it
  // (entering a mount namespace moves to its root: --wd moves back).
  RunResult tavik(const TrustFixture& f, const std::vector<std::string>& args) const {
    const RunOptions o = f.options();
    std::vector<std::string> all{
        "--target", std::to_string(holder->pid), "--mount", "--wd=" + o.dir.string(), "--", TAVIK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return runProgramWithEnvironment("nsenter", all, minimalEnvironment(f.home.path), o);
  }
  std::string read(const std::string& path) const { return run("cat", {path}).out; }
};

// The body of a PEM certificate, without its armour and line breaks.
std::string pemBody(const std::string& pem) {
  std::string body;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("-----")) body += line;
  }
  return body;
}

std::string unwrapped(std::string text) {
  std::erase(text, '\n');
  return text;
}

// --system adds the CA to the system store (the file update-ca-certificates
// takes in, and the bundle it makes, by which openssl then accepts the
// project's certificate), --status names it there, --uninstall alone leaves
// it and says so, and --uninstall --system takes it out again.
TEST(Trust, SystemStoreInAPrivateMountNamespace) {
  const char* const kInstalled = "/usr/local/share/ca-certificates/tavik-local-ca.crt";
  const char* const kBundle = "/etc/ssl/certs/ca-certificates.crt";
  const std::string label = std::string("system (") + kInstalled + ")";
  const std::string machineBundle = readText(kBundle);
  {
    PrivateSystemStore store;
    if (!store.unavailable.empty()) GTEST_SKIP() << store.unavailable;
    TrustFixture f;
    ASSERT_EQ(store.read(kBundle), machineBundle);

    RunResult made = store.tavik(f, {"trust", "--system"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_TRUE(contains(made.out, "発行し直しました")) << made.out;
    EXPECT_TRUE(contains(made.out, "✓ " + label + " に登録しました\n")) << made.out;
    EXPECT_TRUE(contains(made.out, "Chromium (~/.pki/nssdb) に登録しました")) << made.out;
    const std::string caPem = readText(f.caCert());
    EXPECT_EQ(store.read(kInstalled), caPem);
    EXPECT_TRUE(contains(unwrapped(store.read(kBundle)), pemBody(caPem)));
    RunResult verified = store.run("openssl", {"verify", "-CAfile", kBundle, f.cert().string()});
    EXPECT_EQ(verified.out, f.cert().string() + ": OK\n") << verified.err;

    RunResult status = store.tavik(f, {"trust", "--status"});
    EXPECT_TRUE(contains(status.out, "登録先:\n  ✓ Chromium (~/.pki/nssdb)\n  ✓ " + label + "\n"))
        << status.out;

    // Outside the namespace the machine's store never saw it.
    EXPECT_FALSE(fs::exists(kInstalled));
    EXPECT_EQ(readText(kBundle), machineBundle);

    // --uninstall without --system: the user's stores and the CA go, the
    // system store keeps it and the command says how to remove it.
    RunResult userOnly = store.tavik(f, {"trust", "--uninstall"});
    ASSERT_EQ(userOnly.status, 0) << userOnly.out << userOnly.err;
    EXPECT_TRUE(contains(userOnly.out,
                         "システムの証明書ストアに残っています（sudo tavik trust --uninstall "
                         "--system で削除できます）"))
        << userOnly.out;
    EXPECT_FALSE(contains(userOnly.out, label)) << userOnly.out;
    EXPECT_FALSE(fs::exists(f.caDir()));
    EXPECT_EQ(store.read(kInstalled), caPem);

    RunResult removed = store.tavik(f, {"trust", "--uninstall", "--system"});
    ASSERT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_TRUE(contains(removed.out, "✓ " + label + " から削除しました\n")) << removed.out;
    EXPECT_NE(store.run("test", {"-e", kInstalled}).status, 0);
    EXPECT_FALSE(contains(unwrapped(store.read(kBundle)), pemBody(caPem)));
    EXPECT_NE(store.run("openssl", {"verify", "-CAfile", kBundle, f.cert().string()}).status, 0);
  }
  EXPECT_FALSE(fs::exists(kInstalled));
  EXPECT_EQ(readText(kBundle), machineBundle);
}

// Without root --system is refused, installing and removing alike, before
// anything is made.
TEST(Trust, SystemStoreNeedsRoot) {
  TrustFixture f;
  fs::permissions(f.home.path, fs::perms::all);
  TempDir elsewhere;  // outside the project, where another user may work
  fs::permissions(elsewhere.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const auto unprivileged = [&](const std::vector<std::string>& args) {
    if (::geteuid() != 0) return runTavik(args, f.options(elsewhere.path));
    std::vector<std::string> all{"--reuid=65534", "--regid=65534", "--clear-groups", "--", TAVIK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return runProgramWithEnvironment("setpriv", all, minimalEnvironment(f.home.path),
                                     f.options(elsewhere.path));
  };
  if (::geteuid() == 0 && runProgram("sh", {"-c", "command -v setpriv"}).status != 0)
    GTEST_SKIP() << "running as root without setpriv to become another user";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"trust", "--system"},
        std::vector<std::string>{"trust", "--uninstall", "--system"}}) {
    SCOPED_TRACE(args.back());
    RunResult r = unprivileged(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("Error: --system にはシステム管理者の権限が必要です\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "sudo tavik trust --system")) << r.err;
    EXPECT_FALSE(fs::exists(f.caDir()));
    EXPECT_FALSE(fs::exists(f.nssdb()));
  }
}

// doctor's row: none without a CA (the output of before), trusted once the
// CA issued the certificate, a warning for a certificate it did not issue.
TEST(Trust, DoctorTellsWhetherTheCertificateIsTrusted) {
  TrustFixture f;
  const std::string certLine = "  ✓ HTTPS証明書: 生成済み\n";
  RunResult withoutCa = f.tavik({"doctor"});
  EXPECT_TRUE(contains(withoutCa.out, certLine)) << withoutCa.out;
  EXPECT_FALSE(contains(withoutCa.out, "証明書の信頼")) << withoutCa.out;

  ASSERT_EQ(f.tavik({"trust"}).status, 0);
  RunResult trusted = f.tavik({"doctor"});
  EXPECT_TRUE(contains(trusted.out, certLine + "  ✓ 証明書の信頼: ローカル認証局が発行（信頼済み）\n"))
      << trusted.out;

  fs::remove(f.cert());
  fs::remove(f.key());
  TrustFixture selfSigned;  // a self-signed pair, put in place of the issued one
  fs::copy_file(selfSigned.cert(), f.cert());
  fs::copy_file(selfSigned.key(), f.key());
  RunResult other = f.tavik({"doctor"});
  EXPECT_TRUE(contains(other.out, certLine +
                                      "  ⚠ 証明書の信頼: ローカル認証局の発行ではありません（tavik trust "
                                      "で発行し直せます）\n"))
      << other.out;
}

// After --uninstall the project keeps a certificate the removed authority
// issued, which no browser trusts any more: doctor says so and what to run,
// and `tavik trust` issues it again.
TEST(Trust, DoctorNoticesACertificateOfARemovedCa) {
  TrustFixture f;
  ASSERT_EQ(f.tavik({"trust"}).status, 0);
  ASSERT_EQ(f.tavik({"trust", "--uninstall"}).status, 0);
  const std::string orphaned =
      "  ✓ HTTPS証明書: 生成済み\n"
      "  ⚠ 証明書の信頼: 発行したローカル認証局が削除されています（tavik trust で発行し直してください）\n";
  RunResult doctor = f.tavik({"doctor"});
  EXPECT_TRUE(contains(doctor.out, orphaned)) << doctor.out;
  ASSERT_EQ(f.tavik({"trust"}).status, 0);
  RunResult again = f.tavik({"doctor"});
  EXPECT_TRUE(contains(again.out, "  ✓ 証明書の信頼: ローカル認証局が発行（信頼済み）\n")) << again.out;
}

// Once the CA exists, init issues the project's certificate from it and says
// it is trusted instead of asking to accept it.
TEST(Trust, InitIssuesFromTheCaAndSaysTheCertificateIsTrusted) {
  TrustFixture f;
  TempDir elsewhere;
  ASSERT_EQ(f.tavik({"trust"}, elsewhere.path).status, 0);
  InitFixture init;
  RunOptions o = init.options();
  o.env["HOME"] = f.home.path.string();
  o.env["XDG_CONFIG_HOME"] = (f.home.path / ".config").string();
  RunResult r =
      runTavik(withAnswers({"init", "p", "--no-create-dir", "--desktop", "--package-manager", "npm"}), o);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(
      r.out,
      "\n✓ 証明書はローカル認証局 (tavik trust) が発行したため、ブラウザで信頼されます\n\n次のステップ:"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "証明書を承認してください")) << r.out;
  const fs::path certs = init.project.path / ".tavik/certs";
  RunResult verified = f.verify(certs / "localhost.pem");
  EXPECT_EQ(verified.out, (certs / "localhost.pem").string() + ": OK\n") << verified.err;
  EXPECT_EQ(modeOf(certs / "localhost-key.pem"), 0600u);
  EXPECT_FALSE(fs::exists(certs / "openssl.cnf"));
}

// A free TCP port on the loopback address.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// An HTTPS server on the loopback address with the given certificate
// (`openssl s_server -www`, whose page names itself).
struct HttpsServer {
  int port = freePort();
  TempDir logDir;
  BackgroundProcess process;
  HttpsServer(const fs::path& cert, const fs::path& key)
      : process("openssl",
                {"s_server", "-quiet", "-www", "-accept", std::to_string(port), "-cert", cert.string(),
                 "-key", key.string()},
                logDir.path, {}, logDir.path / "s_server.log") {
    for (int i = 0; i < 200 && !accepts(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

// Headless Chromium with its own profile, reading the NSS database of `home`,
// and no option that lets it pass certificate errors.
RunResult chromiumDump(const fs::path& home, const std::string& url,
                       const std::vector<std::string>& extra = {}) {
  TempDir profile;
  std::vector<std::string> args{"120",
                                "chromium",
                                "--headless",
                                "--no-sandbox",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--user-data-dir=" + profile.path.string(),
                                "--virtual-time-budget=3000"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"--dump-dom", url});
  RunOptions o;
  o.env["HOME"] = home.string();
  return runProgram("timeout", args, o);
}

// The page of s_server -www.
bool loaded(const RunResult& dump) { return contains(dump.out, "s_server"); }

TEST(Trust, ChromiumTrustsTheProjectCertificateOnlyWhileTheCaIsInstalled) {
  TrustFixture f;
  {
    HttpsServer server(f.cert(), f.key());
    RunResult before = chromiumDump(f.home.path, "https://localhost:" + std::to_string(server.port) + "/");
    EXPECT_FALSE(loaded(before)) << before.out;
    EXPECT_TRUE(contains(before.err, "ERR_CERT")) << before.err;
  }
  ASSERT_EQ(f.tavik({"trust"}).status, 0);
  {
    HttpsServer server(f.cert(), f.key());
    const std::string url = "https://localhost:" + std::to_string(server.port) + "/";
    RunResult trusted = chromiumDump(f.home.path, url);
    EXPECT_TRUE(loaded(trusted)) << trusted.out << trusted.err;
    RunResult byAddress = chromiumDump(f.home.path, "https://127.0.0.1:" + std::to_string(server.port) + "/");
    EXPECT_TRUE(loaded(byAddress)) << byAddress.out << byAddress.err;
  }
  ASSERT_EQ(f.tavik({"trust", "--uninstall"}).status, 0);
  {
    HttpsServer server(f.cert(), f.key());
    RunResult after = chromiumDump(f.home.path, "https://localhost:" + std::to_string(server.port) + "/");
    EXPECT_FALSE(loaded(after)) << after.out;
    EXPECT_TRUE(contains(after.err, "ERR_CERT")) << after.err;
  }
}

// A server certificate for example.com signed by the CA: its key and
// certificate in `dir`.
void signExampleCom(const fs::path& dir, const fs::path& caCert, const fs::path& caKey) {
  const fs::path ext = dir / "ext.cnf";
  {
    std::ofstream(ext)
        << "subjectAltName=DNS:example.com\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  }
  ASSERT_EQ(runProgram("openssl", {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=example.com",
                                   "-keyout", (dir / "key.pem").string(), "-out", (dir / "req.csr").string()})
                .status,
            0);
  ASSERT_EQ(runProgram("openssl", {"x509", "-req", "-in", (dir / "req.csr").string(), "-CA", caCert.string(),
                                   "-CAkey", caKey.string(), "-CAcreateserial", "-days", "30", "-extfile",
                                   ext.string(), "-out", (dir / "cert.pem").string()})
                .status,
            0);
}

// Chromium honours the name constraints: a certificate for example.com
// signed with the CA's key is refused, where the same certificate from a
// CA without constraints, trusted the same way, loads.
TEST(Trust, ChromiumRefusesOtherNamesSignedByTheCa) {
  TrustFixture f;
  ASSERT_EQ(f.tavik({"trust"}).status, 0);
  TempDir signedByUs;
  signExampleCom(signedByUs.path, f.caCert(), f.caKey());

  // The control: an unconstrained CA in another home's NSS database.
  TempDir freeHome, freeCa;
  const fs::path nssdb = freeHome.path / ".pki/nssdb";
  fs::create_directories(nssdb);
  ASSERT_EQ(runProgram("certutil", {"-N", "-d", "sql:" + nssdb.string(), "--empty-password"}).status, 0);
  ASSERT_EQ(
      runProgram("openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                  "/CN=free CA", "-days", "30", "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout",
                  (freeCa.path / "ca-key.pem").string(), "-out", (freeCa.path / "ca.pem").string()})
          .status,
      0);
  ASSERT_EQ(runProgram("certutil", {"-A", "-d", "sql:" + nssdb.string(), "-t", "C,,", "-n", "free", "-i",
                                    (freeCa.path / "ca.pem").string()})
                .status,
            0);
  TempDir signedByFree;
  signExampleCom(signedByFree.path, freeCa.path / "ca.pem", freeCa.path / "ca-key.pem");

  struct Case {
    const char* name;
    const fs::path& home;
    const fs::path& certs;
    bool loads;
  };
  for (const Case& c : {Case{"constrained CA", f.home.path, signedByUs.path, false},
                        Case{"unconstrained CA", freeHome.path, signedByFree.path, true}}) {
    SCOPED_TRACE(c.name);
    HttpsServer server(c.certs / "cert.pem", c.certs / "key.pem");
    RunResult dump = chromiumDump(c.home, "https://example.com:" + std::to_string(server.port) + "/",
                                  {"--host-resolver-rules=MAP example.com 127.0.0.1"});
    EXPECT_EQ(loaded(dump), c.loads) << dump.out << dump.err;
    if (!c.loads) {
      EXPECT_TRUE(contains(dump.err, "ERR_CERT")) << dump.err;
    }
  }
}

}  // namespace
}  // namespace tavik::test
