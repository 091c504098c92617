// generateCerts with the real openssl program, without one (in-process), and
// with stand-ins on PATH that record what the tool hands over. Built for
// Windows too (run under wine), where no openssl program is found and the
// stand-in is a batch file.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "generator/cert.hpp"
#include "support/scoped_env.hpp"
#include "support/tavik_runner.hpp"
#include "sys/files/files.hpp"
#include "sys/host/wide.hpp"

namespace tavik::generator {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

// A stand-in `openssl` (put before the real one on PATH) that copies its -config file and arguments into
// `recordDir` and ends with `status`.
#ifdef _WIN32
// The arguments as one line, as the command line gave them.
fs::path writeFakeOpenssl(const TempDir& dir, const fs::path& recordDir, int status) {
  const std::string record = sys::utf8Of(recordDir);
  auto script = dir.write("bin/openssl.cmd",
                          "@echo off\r\n"
                          ">\"" +
                              record +
                              "\\args\" echo %*\r\n"
                              "for %%a in (%*) do set last=%%~a\r\n"
                              "copy /y \"%last%\" \"" +
                              record +
                              "\\openssl.cnf\" >nul\r\n"
                              "exit /b " +
                              std::to_string(status) + "\r\n");
  fs::create_directories(recordDir);
  return script.parent_path();
}
#else
fs::path writeFakeOpenssl(const TempDir& dir, const fs::path& recordDir, int status) {
  auto script = dir.write("bin/openssl",
                          "#!/bin/sh\n"
                          "printf '%s\\n' \"$@\" > '" +
                              (recordDir / "args").string() +
                              "'\n"
                              "for last in \"$@\"; do :; done\n"
                              "cp \"$last\" '" +
                              (recordDir / "openssl.cnf").string() +
                              "'\n"
                              "exit " +
                              std::to_string(status) + "\n");
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(recordDir);
  return script.parent_path();
}
#endif

std::string searchPath(const fs::path& first) {
  return sys::utf8Of(first) + kPathSeparator + std::getenv("PATH");
}

#ifndef _WIN32
mode_t modeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
#endif

std::unique_ptr<X509, decltype(&X509_free)> readCertificate(const fs::path& path) {
  const std::string pem = test::readText(path);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  return {cert, X509_free};
}

// Stock Windows has no openssl program to compare with.
#ifdef _WIN32
constexpr bool kWithAndWithoutProgram[] = {false};
#else
constexpr bool kWithAndWithoutProgram[] = {true, false};
#endif

// With the openssl program, and without one on PATH (stock Windows), where
// the certificate is made in-process: the same certificate either way.
TEST(Certs, ALocalhostCertificateWithOrWithoutTheOpensslProgram) {
  TempDir empty;
  for (const bool program : kWithAndWithoutProgram) {
    SCOPED_TRACE(program ? "the openssl program" : "no openssl on PATH");
    TempDir project;
    std::optional<test::ScopedEnv> path;
    if (!program) path.emplace("PATH", sys::utf8Of(empty.path));
    ASSERT_TRUE(generateCerts(project.path));
    const fs::path certs = project.path / ".tavik/certs";
    EXPECT_FALSE(fs::exists(certs / "openssl.cnf"));
#ifndef _WIN32
    EXPECT_EQ(modeOf(certs), 0755u);
    EXPECT_EQ(modeOf(certs / "localhost-key.pem"), 0600u);
    EXPECT_EQ(modeOf(certs / "localhost.pem"), 0666u & ~currentUmask());
#endif

    auto key = project.read(".tavik/certs/localhost-key.pem");
    EXPECT_EQ(key.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << "an unencrypted PEM key";

    auto cert = readCertificate(certs / "localhost.pem");
    ASSERT_TRUE(cert);
    char cn[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
    EXPECT_STREQ(cn, "localhost");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())), 0);
    EXPECT_TRUE(isCertSelfSigned(project.path));
    EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1) << "signed by its own key";
    EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert.get())), 2048);
    int days = 0, secs = 0;
    ASSERT_TRUE(
        ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get())));
    EXPECT_EQ(days, 365);
    EXPECT_EQ(secs, 0);
    EXPECT_EQ(X509_cmp_current_time(X509_get0_notBefore(cert.get())), -1) << "valid from now";

    std::set<std::string> names;
    auto* sans =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(sans, nullptr);
    for (int i = 0; i < sk_GENERAL_NAME_num(sans); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
      if (name->type == GEN_DNS) {
        names.insert("DNS:" +
                     std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName))));
      } else if (name->type == GEN_IPADD) {
        const auto* ip = ASN1_STRING_get0_data(name->d.iPAddress);
        std::string text = "IP:";
        for (int b = 0; b < ASN1_STRING_length(name->d.iPAddress); ++b) text += std::to_string(ip[b]) + ".";
        names.insert(text);
      }
    }
    GENERAL_NAMES_free(sans);
    EXPECT_EQ(names, (std::set<std::string>{"DNS:localhost", "IP:127.0.0.1.",
                                            "IP:0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.1."}));
  }
}

TEST(Certs, HandsOpensslThirteenArgumentsAndThe225ByteRequestConfig) {
  TempDir project, tools;
  const fs::path record = tools.path / "record";
  test::ScopedEnv path("PATH", searchPath(writeFakeOpenssl(tools, record, 0)));
  ASSERT_TRUE(generateCerts(project.path));

  const fs::path certs = project.path / ".tavik/certs";
#ifdef _WIN32
  // One line as the batch file's %* saw it (no blanks in these paths, so no
  // quotes), in the Windows form throughout.
  const std::string shownCerts = sys::utf8Of(project.path) + "\\.tavik\\certs\\";
  EXPECT_EQ(test::readText(record / "args"),
            "req -x509 -newkey rsa:2048 -keyout " + shownCerts + "localhost-key.pem -out " + shownCerts +
                "localhost.pem -days 365 -nodes -config " + shownCerts + "openssl.cnf\r\n");
#else
  EXPECT_EQ(test::readText(record / "args"),
            "req\n-x509\n-newkey\nrsa:2048\n-keyout\n" + (certs / "localhost-key.pem").string() + "\n-out\n" +
                (certs / "localhost.pem").string() + "\n-days\n365\n-nodes\n-config\n" +
                (certs / "openssl.cnf").string() + "\n");
#endif
  const std::string expected =
      "[req]\ndefault_bits = 2048\nprompt = no\ndefault_md = sha256\ndistinguished_name = dn\n"
      "x509_extensions = v3_req\n\n[dn]\nCN = localhost\n\n[v3_req]\nsubjectAltName = @alt_names\n\n"
      "[alt_names]\nDNS.1 = localhost\nIP.1 = 127.0.0.1\nIP.2 = ::1\n";
  const std::string handed = test::readText(record / "openssl.cnf");
  EXPECT_EQ(handed, expected);
  EXPECT_EQ(handed.size(), 225u);
  EXPECT_FALSE(fs::exists(certs / "openssl.cnf"));
}

TEST(Certs, AFailingOpensslIsAnErrorAndLeavesNoConfigBehind) {
  TempDir project, tools;
  test::ScopedEnv path("PATH", searchPath(writeFakeOpenssl(tools, tools.path / "record", 3)));
  auto made = generateCerts(project.path);
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().text().find("exit status 3"), std::string::npos) << made.error().text();
  EXPECT_FALSE(fs::exists(project.path / ".tavik/certs/openssl.cnf"));
}

TEST(Certs, BothFilesPresentMeansOpensslIsNotStartedAgain) {
  TempDir project, empty;
  ASSERT_TRUE(generateCerts(project.path));
  const std::string key = project.read(".tavik/certs/localhost-key.pem");
  const std::string cert = project.read(".tavik/certs/localhost.pem");
  {
    test::ScopedEnv path("PATH", sys::utf8Of(empty.path));  // starting openssl would fail now
    ASSERT_TRUE(generateCerts(project.path));
  }
  EXPECT_EQ(project.read(".tavik/certs/localhost-key.pem"), key);
  EXPECT_EQ(project.read(".tavik/certs/localhost.pem"), cert);
}

TEST(Certs, OneMissingFileMakesBothAnew) {
  TempDir empty;
  for (const bool program : kWithAndWithoutProgram) {
    SCOPED_TRACE(program ? "the openssl program" : "no openssl on PATH");
    TempDir project;
    std::optional<test::ScopedEnv> path;
    if (!program) path.emplace("PATH", sys::utf8Of(empty.path));
    ASSERT_TRUE(generateCerts(project.path));
    const std::string key = project.read(".tavik/certs/localhost-key.pem");
    fs::remove(project.path / ".tavik/certs/localhost.pem");
    ASSERT_TRUE(generateCerts(project.path));
    EXPECT_TRUE(fs::exists(project.path / ".tavik/certs/localhost.pem"));
    EXPECT_NE(project.read(".tavik/certs/localhost-key.pem"), key);
  }
}

}  // namespace
}  // namespace tavik::generator
