// The platform REST client against the platform stand-in over real HTTPS,
// with the stand-in's CA trusted through SSL_CERT_FILE.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nimbase/client.hpp"
#include "nimbase/install.hpp"
#include "support/platform_standin.hpp"
#include "support/scoped_env.hpp"
#include "support/signed_package.hpp"

namespace tavik::nimbase {
namespace {

using test::ScopedEnv;
using test::Standin;
using test::TempDir;
namespace fs = std::filesystem;

const char* const kManifest = test::kSampleManifest;

// A plug-in folder as a production build lays it out.
fs::path writePluginFolder(const TempDir& dir, const std::string& name) {
  // Every file gets a short fixed content; the returned folder is what SetUpTestSuite signs into
  // both packages.
  dir.write(name + "/manifest.json", kManifest);
  dir.write(name + "/icon.png", "\x89PNG fake");
  dir.write(name + "/js/desktop.js", "console.log('desktop');\n");
  dir.write(name + "/css/desktop.css", ".x{}\n");
  dir.write(name + "/js/config.js", "console.log('config');\n");
  dir.write(name + "/css/config.css", ".y{}\n");
  dir.write(name + "/html/config.html", "<div id=\"config-root\"></div>\n");
  return dir.path / name;
}

// The signing key, its plugin ID and both packages are made once in SetUpTestSuite and shared by
// every test through static members, while each test owns its own server and its environment
// changes through standin_ and env_.
class NimbaseClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // When the server binary is absent nothing is built and files_ stays null; SetUp then skips
    // every test, so no test reads the empty paths.
    if (!test::standinAvailable()) return;
    files_ = std::make_unique<TempDir>();
    key_ = test::makeRsaKey(files_->path / "private.ppk");
    pluginId_ = test::pluginIdOfKey(key_);
    package_ = files_->path / "plugin.zip";
    test::makePackage(writePluginFolder(*files_, "plugin"), key_, package_);
    // flipped_ comes from the same folder and key but with the flip-signature option, so it
    // carries the same plugin ID while the platform rejects it with INVALID_SIGNATURE, as
    // RefusedPackageFailsTheImport expects.
    flipped_ = files_->path / "flipped.zip";
    test::makePackage(files_->path / "plugin", key_, flipped_, {"flip-signature"});
  }
  // Resetting files_ ends the suite's TempDir, into which key_, package_ and flipped_ all point.
  static void TearDownTestSuite() { files_.reset(); }

  void SetUp() override {
    if (!test::standinAvailable()) GTEST_SKIP() << "platform-standin not built";
    // Proxy settings, the CA folder and both timeout variables are cleared through env_ so values
    // from the calling shell cannot reroute requests, change trust or alter the limits the tests
    // check.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                             "SSL_CERT_DIR", kStallTimeoutEnv, kDeadlineBaseEnv}) {
      env_.unset(name);
    }
  }

  // Starts a stand-in and trusts its CA for the rest of the test.
  Standin& start(const std::vector<std::string>& args = {}) {
    // Assigning a new Standin releases the previous one, so loops that call start() per case keep
    // one server at a time, and SSL_CERT_FILE is pointed at the new server's CA each time.
    standin_ = std::make_unique<Standin>(args);
    env_.set("SSL_CERT_FILE", standin_->caFile.string());
    return *standin_;
  }

  // Inline static members let the suite setup fill them once without a separate definition outside
  // the class.
  static inline std::unique_ptr<TempDir> files_;
  static inline fs::path key_, package_, flipped_;
  static inline std::string pluginId_;
  std::unique_ptr<Standin> standin_;
  ScopedEnv env_;
};

TEST_F(NimbaseClient, NewClientFormsBaseUrlAndAuthHeader) {
  struct Case {
    std::string domain, user, password, baseUrl, header;
  };
  const Case cases[] = {
      {"example.test", "a", "b", "https://example.test", "YTpi"},                                // "a:b"
      {"dev.nimbase.example:8443", "user", "", "https://dev.nimbase.example:8443", "dXNlcjo="},  // "user:"
      {"example.test", "", "", "https://example.test", "Og=="},                                  // ":"
      {"example.test", "ユーザー", "p:w", "https://example.test",
       "44Dn92E055I154U1YcR9cf=="},  // UTF-8, colon in password
  };
  for (const auto& c : cases) {
    Client client = newClient(c.domain, c.user, c.password);
    EXPECT_EQ(client.baseUrl, c.baseUrl);
    EXPECT_EQ(client.username, c.user);
    EXPECT_EQ(authHeader(client), c.header) << c.user << ":" << c.password;
    // Defaults every case expects: a 60-second stall limit and a 30-second connect limit, with
    // neither environment variable set after SetUp.
    EXPECT_EQ(client.stallTimeout, std::chrono::seconds(60));
    EXPECT_EQ(client.connectTimeout, std::chrono::seconds(30));
    EXPECT_FALSE(client.http) << "no network access before the first request";
  }
}

// The whole road: upload, import under the key's ID, a second import counts
// the version up, and the wire shows the exact URLs, headers and bodies.
// The stand-in requires the upload's session cookie on the import.
TEST_F(NimbaseClient, UploadThenImportInstallsUnderKeyIdWithSessionCookie) {
  Standin& s = start({"--require-session"});
  Client client = newClient(s.domain(), "a", "b");

  auto key = uploadFile(client, package_);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_FALSE(key->empty());
  auto result = importPlugin(client, *key);
  ASSERT_TRUE(result) << result.error().text();
  // The imported ID is the one derived from the signing key, not one chosen by the upload.
  EXPECT_EQ(result->id, pluginId_);
  EXPECT_EQ(result->version, 1);

  auto key2 = uploadFile(client, package_);
  ASSERT_TRUE(key2) << key2.error().text();
  // Each upload yields a new file key, even for the same package.
  EXPECT_NE(*key2, *key);
  auto again = importPlugin(client, *key2);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->id, pluginId_);
  // The second import of the same plugin ID is expected to report version 2, not a new plugin.
  EXPECT_EQ(again->version, 2);

  auto log = s.getJson("/standin/requests.json")["requests"];
  // Four entries in call order: upload, import, upload, import; log[2] below is the second upload.
  ASSERT_EQ(log.size(), 4u);
  const auto& upload = log[0];
  EXPECT_EQ(upload["path"], "/n/v1/file.json");
  EXPECT_EQ(upload["user"], "a");
  EXPECT_EQ(upload["status"], 200);
  std::string uploadType = upload["contentType"];
  EXPECT_EQ(uploadType.rfind("multipart/form-data; boundary=", 0), 0u) << uploadType;
  // The boundary after the fixed prefix must be at least 30 characters long.
  EXPECT_GE(uploadType.size(), std::string("multipart/form-data; boundary=").size() + 30);
  EXPECT_EQ(upload["file"]["filename"], "plugin.zip");
  EXPECT_EQ(upload["file"]["contentType"], "application/octet-stream");
  EXPECT_EQ(upload["file"]["size"], fs::file_size(package_));
  EXPECT_NE(log[2]["contentType"], uploadType) << "each upload gets a fresh random boundary";

  const auto& import = log[1];
  EXPECT_EQ(import["path"], "/n/api/dev/plugin/import.json");
  EXPECT_EQ(import["contentType"], "application/json;charset=utf-8");
  // The import body is the exact compact JSON object holding the file key, with no spaces.
  EXPECT_EQ(import["body"], "{\"item\":\"" + *key + "\"}");
  EXPECT_EQ(import["session"], "valid");
  EXPECT_EQ(import["status"], 200);

  auto plugins = s.getJson("/standin/plugins.json")["plugins"];
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0]["pluginId"], pluginId_);
  // One stored plugin at version 2 confirms the second import replaced the first instead of adding
  // another.
  EXPECT_EQ(plugins[0]["version"], 2);
}

// Cookies belong to one client: a client that uploaded nothing has no
// session, so the stand-in that requires one refuses its import.
TEST_F(NimbaseClient, CookieJarIsPerClient) {
  Standin& s = start({"--require-session"});
  Client uploader = newClient(s.domain(), "a", "b");
  auto key = uploadFile(uploader, package_);
  ASSERT_TRUE(key) << key.error().text();

  // Same domain and credentials as the uploader, but a fresh Client starts with no cookies.
  Client other = newClient(s.domain(), "a", "b");
  auto result = importPlugin(other, *key);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text().rfind("APIエラー: 401 Unauthorized - no session", 0), 0u)
      << result.error().text();
  EXPECT_NE(result.error().text().find("SESSION_REQUIRED"), std::string::npos);
  // requests[1] is the refused import; requests[0] was the upload.
  EXPECT_EQ(s.getJson("/standin/requests.json")["requests"][1]["session"], "none");
}

TEST_F(NimbaseClient, EmptyPasswordStillSendsUserAndColon) {
  // The server is started with user:password text whose password is empty; the upload must pass
  // authentication with it.
  Standin& s = start({"--user", "nopass:"});
  Client client = newClient(s.domain(), "nopass", "");
  auto key = uploadFile(client, package_);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(s.getJson("/standin/requests.json")["requests"][0]["user"], "nopass");
}

// Status rules and error texts of both calls, one stand-in configuration per
// case. `expect` is the whole error text, or its beginning when it ends in "…".
TEST_F(NimbaseClient, StatusRulesAndErrorTexts) {
  // failsAtUpload says which of the two calls is expected to produce the error; for import
  // failures the upload must succeed first.
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string password;
    bool failsAtUpload;
    // Escaped bytes count once each: in the control-byte case the escape byte, "[2J", the quoted
    // word with its quotes, two spaces and three non-ASCII bytes make 17 bytes, so 47 x's complete
    // the 64 shown before "...".
    std::string expect;  // "" = import succeeds
  };
  // Upload treats 201 as failure while import treats it as success; only import texts get a
  // leading label such as APIエラー, and a body that is not JSON is quoted by its first bytes.
  const Case cases[] = {
      {"wrong password",
       {},
       "wrong",
       true,
       "401 Unauthorized - authentication failed: check the user name and password (AUTH_FAILED)"},
      {"upload 201 is no success", {"--upload-status", "201"}, "b", true, "201 Created - {\"fileKey\":\"…"},
      {"upload 503",
       {"--upload-status", "503"},
       "b",
       true,
       "503 Service Unavailable - failure injected by platform-standin (INJECTED_FAILURE)"},
      {"upload body not JSON",
       {"--upload-body", "<html>oops</html>"},
       "b",
       true,
       "unexpected answer (HTTP 200, first bytes: \"<html>oops</html>\")"},
      {"upload body not JSON, with control bytes and more than 64 bytes",
       {"--upload-body", "\x1b[2J\"quoted\" \xe3\x81\x82 " + std::string(80, 'x')},
       "b",
       true,
       "unexpected answer (HTTP 200, first bytes: \"\\x1b[2J\\\"quoted\\\" \\xe3\\x81\\x82 " +
           std::string(64 - 17, 'x') + "\"...)"},
      {"upload fileKey not text",
       {"--upload-body", "{\"fileKey\":7}"},
       "b",
       true,
       "json: cannot decode number into field fileKey of type string"},
      {"import 201 succeeds", {"--import-status", "201"}, "b", false, ""},
      {"import 500",
       {"--import-status", "500"},
       "b",
       false,
       "APIエラー: 500 Internal Server Error - failure injected by platform-standin (INJECTED_FAILURE)"},
      {"success false",
       {"--import-body", "{\"success\":false,\"message\":\"nope\"}"},
       "b",
       false,
       "インポート失敗: nope"},
      {"success missing",
       {"--import-body", "{\"result\":{\"pluginId\":\"x\",\"version\":1}}"},
       "b",
       false,
       "インポート失敗: {\"result\":{\"pluginId\":\"x\",\"version\":1}}"},
      {"version as JSON text",
       {"--import-body", "{\"success\":true,\"result\":{\"pluginId\":\"x\",\"version\":\"3\"}}"},
       "b",
       false,
       "レスポンス解析エラー: json: cannot decode string into field result.version of type integer "
       "(body: {\"success\":true,\"result\":{\"pluginId\":\"x\",\"version\":\"3\"}})"},
      {"version fractional",
       {"--import-body", "{\"success\":true,\"result\":{\"version\":1.5}}"},
       "b",
       false,
       "レスポンス解析エラー: json: cannot decode number into field result.version of type integer…"},
      {"import body not JSON",
       {"--import-body", "Bad Gateway"},
       "b",
       false,
       "レスポンス解析エラー: unexpected answer (HTTP 200, first bytes: \"Bad Gateway\")"},
  };
  // Each case starts a new server, so a successful import is version 1 and the request log holds
  // only this case's calls.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Standin& s = start(c.flags);
    Client client = newClient(s.domain(), "a", c.password);
    auto key = uploadFile(client, package_);
    std::string error;
    if (!key) {
      error = key.error().text();
      EXPECT_TRUE(c.failsAtUpload) << error;
    } else {
      EXPECT_FALSE(c.failsAtUpload);
      auto result = importPlugin(client, *key);
      if (!result) error = result.error().text();
      if (c.expect.empty()) {
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(result->id, pluginId_);
        EXPECT_EQ(result->version, 1);
      }
    }
    if (c.expect.empty()) continue;
    // The ellipsis is one character but three UTF-8 bytes, so the suffix test and the cut use its
    // byte size; "201 Created - {\"fileKey\":\"…" thus checks everything up to the random key.
    const std::string ellipsis = "…";
    if (c.expect.size() > ellipsis.size() &&
        c.expect.compare(c.expect.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
      std::string prefix = c.expect.substr(0, c.expect.size() - ellipsis.size());
      EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
    } else {
      EXPECT_EQ(error, c.expect);
    }
  }
}

TEST_F(NimbaseClient, UploadWithoutFileKeyGivesEmptyKey) {
  // A JSON body without fileKey is a success with an empty key, unlike a fileKey of the wrong
  // type, which StatusRulesAndErrorTexts expects to fail.
  Standin& s = start({"--upload-body", "{\"other\":1}"});
  Client client = newClient(s.domain(), "a", "b");
  auto key = uploadFile(client, package_);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_EQ(*key, "");
}

// A package the platform refuses comes back through the status rules: as an
// API error by default, as "インポート失敗" when refused with success false.
TEST_F(NimbaseClient, RefusedPackageFailsTheImport) {
  // Both iterations upload the flipped package, which uploads fine and fails only at the import,
  // under the refuse status given to the server.
  for (std::string refuse : {"400", "200"}) {
    SCOPED_TRACE(refuse);
    Standin& s = start({"--refuse-status", refuse});
    Client client = newClient(s.domain(), "a", "b");
    auto key = uploadFile(client, flipped_);
    ASSERT_TRUE(key) << key.error().text();
    auto result = importPlugin(client, *key);
    ASSERT_FALSE(result);
    std::string text = result.error().text();
    EXPECT_EQ(text.rfind(refuse == "400" ? "APIエラー: 400 Bad Request - " : "インポート失敗: ", 0), 0u)
        << text;
    EXPECT_NE(text.find("INVALID_SIGNATURE"), std::string::npos) << text;
    // A refused import leaves the server's plugin list empty.
    EXPECT_TRUE(s.getJson("/standin/plugins.json")["plugins"].empty());
  }
}

TEST_F(NimbaseClient, DroppedConnectionNamesMethodAndUrl) {
  for (std::string call : {"upload", "import"}) {
    SCOPED_TRACE(call);
    // Builds --upload-drop or --import-drop from the loop value.
    Standin& s = start({"--" + call + "-drop"});
    Client client = newClient(s.domain(), "a", "b");
    auto key = uploadFile(client, package_);
    std::string error;
    if (call == "upload") {
      ASSERT_FALSE(key);
      error = key.error().text();
      EXPECT_EQ(error.rfind("Post \"" + s.url() + "/n/v1/file.json\": ", 0), 0u) << error;
    } else {
      ASSERT_TRUE(key) << key.error().text();
      auto result = importPlugin(client, *key);
      ASSERT_FALSE(result);
      error = result.error().text();
      EXPECT_EQ(error.rfind("Post \"" + s.url() + "/n/api/dev/plugin/import.json\": ", 0), 0u) << error;
    }
    EXPECT_GT(error.size(), error.find("\": ") + 3) << "the transport's reason follows";
  }
}

// A server that accepts the request and then sends nothing is given up on
// after the stall limit, here shortened through the client's field and
// through the environment variable.
TEST_F(NimbaseClient, StalledServerIsAbandonedAfterStallLimit) {
  // The server is told to delay both answers; the checks below require the client to give up
  // first.
  Standin& s = start({"--import-delay", "120", "--upload-delay", "120"});
  {
    Client client = newClient(s.domain(), "a", "b");
    client.stallTimeout = std::chrono::seconds(1);
    auto begun = std::chrono::steady_clock::now();
    // The key content does not matter because no answer arrives within the 1-second limit.
    auto result = importPlugin(client, "any-key");
    auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text().rfind("Post \"" + s.url() + "/n/api/dev/plugin/import.json\": ", 0), 0u)
        << result.error().text();
    EXPECT_NE(result.error().text().find("1 秒のあいだ通信がほとんど進まない"), std::string::npos)
        << result.error().text();
    EXPECT_LT(took, std::chrono::seconds(60)) << "the stall limit, not the server, ended the wait";
  }
  {
    // newClient reads the variable when the client is made, as the next line checks, so it is set
    // before the call.
    ScopedEnv stall(kStallTimeoutEnv, std::string("1"));
    Client client = newClient(s.domain(), "a", "b");
    EXPECT_EQ(client.stallTimeout, std::chrono::seconds(1));
    auto key = uploadFile(client, package_);
    ASSERT_FALSE(key);
    EXPECT_NE(key.error().text().find("1 秒のあいだ通信がほとんど進まない"), std::string::npos)
        << key.error().text();
  }
}

TEST_F(NimbaseClient, StallLimitFromEnvironmentOnlyWhenValid) {
  // Zero, negative, non-numeric, suffixed and empty values are all ignored, leaving the 60-second
  // default; only a plain positive count like 5 is taken.
  for (std::string value : {"0", "-5", "abc", "10s", ""}) {
    ScopedEnv stall(kStallTimeoutEnv, value);
    EXPECT_EQ(newClient("example.test", "a", "b").stallTimeout, std::chrono::seconds(60)) << value;
  }
  ScopedEnv stall(kStallTimeoutEnv, std::string("5"));
  EXPECT_EQ(newClient("example.test", "a", "b").stallTimeout, std::chrono::seconds(5));
}

// The documented figures: 120 seconds plus one for every 16 KiB or part of
// it; TAVIK_HTTP_DEADLINE_BASE replaces the 120 when it is a positive number.
TEST_F(NimbaseClient, DeadlineGrowsWithTheBody) {
  // Worked figures: 120 + ceil(bytes / 16384); 1 MiB is 64 blocks, giving 184; 67108864 bytes is
  // 4096 blocks, giving 4216; 52 bytes is a partial block, giving 121.
  const struct {
    std::uint64_t bytes;
    long long seconds;
  } cases[] = {{0, 120},           {1, 121},         {16 * 1024, 121}, {16 * 1024 + 1, 122},
               {1024 * 1024, 184}, {67108864, 4216}, {52, 121}};
  Client client = newClient("example.test", "a", "b");
  for (const auto& c : cases) {
    EXPECT_EQ(requestDeadline(client, c.bytes), std::chrono::seconds(c.seconds)) << c.bytes;
  }
  // The same invalid values for the deadline base keep 120.
  for (std::string value : {"0", "-5", "abc", "10s", ""}) {
    ScopedEnv base(kDeadlineBaseEnv, value);
    EXPECT_EQ(requestDeadline(newClient("example.test", "a", "b"), 0), std::chrono::seconds(120)) << value;
  }
  ScopedEnv base(kDeadlineBaseEnv, std::string("2"));
  // With base 2, 1 MiB gives 2 + 64 = 66.
  EXPECT_EQ(requestDeadline(newClient("example.test", "a", "b"), 1024 * 1024), std::chrono::seconds(66));
}

TEST_F(NimbaseClient, ResponseLargerThanCapIsAnError) {
  Standin& s = start();
  Client client = newClient(s.domain(), "a", "b");
  client.maxResponseBytes = 16;  // the upload answer is about 50 bytes
  auto key = uploadFile(client, package_);
  ASSERT_FALSE(key);
  // The error names method and URL like transport failures, then the cap in bytes.
  EXPECT_EQ(key.error().text(),
            "Post \"" + s.url() + "/n/v1/file.json\": response body larger than 16 bytes");
}

// Verification is always on: without the stand-in's CA the request fails;
// SSL_CERT_DIR (a hashed folder, as OpenSSL reads it) works like SSL_CERT_FILE.
TEST_F(NimbaseClient, ServerCertificateIsVerified) {
  Standin& s = start();
  {
    // With SSL_CERT_FILE unset here and SSL_CERT_DIR unset by SetUp, the server's CA is not among
    // the certificates the client trusts.
    ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
    Client client = newClient(s.domain(), "a", "b");
    auto key = uploadFile(client, package_);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().text().rfind("Post \"" + s.url() + "/n/v1/file.json\": ", 0), 0u);
    EXPECT_NE(key.error().text().find("certificate"), std::string::npos) << key.error().text();
  }
  {
    ScopedEnv noFile("SSL_CERT_FILE", std::nullopt);
    fs::path hashed = s.dir.path / "cadir";
    fs::create_directories(hashed);
    // openssl x509 -hash prints the subject hash that OpenSSL looks up in a CA folder; the copy is
    // named <hash>.0, taking the first output line.
    auto hash = test::runProgram("openssl", {"x509", "-hash", "-noout", "-in", s.caFile.string()});
    ASSERT_EQ(hash.status, 0);
    fs::copy_file(s.caFile, hashed / (hash.out.substr(0, hash.out.find('\n')) + ".0"));
    ScopedEnv dir("SSL_CERT_DIR", hashed.string());
    Client client = newClient(s.domain(), "a", "b");
    auto key = uploadFile(client, package_);
    EXPECT_TRUE(key) << key.error().text();
  }
}

TEST_F(NimbaseClient, MissingUploadFileIsFileSystemErrorWithoutRequest) {
  Standin& s = start();
  Client client = newClient(s.domain(), "a", "b");
  // No request may be logged: the missing file must be found before any connection is made.
  auto key = uploadFile(client, files_->path / "missing.zip");
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().is(sys::ErrorKind::kNotFound)) << key.error().text();
  EXPECT_NE(key.error().text().find("missing.zip"), std::string::npos);
  EXPECT_TRUE(s.getJson("/standin/requests.json")["requests"].empty());
}

// A minimal CONNECT proxy: records the targets it was asked for and relays
// bytes both ways, so the TLS session still runs end to end.
struct ConnectProxy {
  int listenFd = -1;
  int port = 0;
  // targets is appended on the proxy thread as each tunnel request arrives.
  std::vector<std::string> targets;
  std::thread thread;
  std::atomic<bool> stop{false};

  ConnectProxy() {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding without a port lets the system choose a free loopback port, which getsockname then
    // reads back into port.
    bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    listen(listenFd, 8);
    // The thread starts last, after port is known and the socket listens.
    thread = std::thread([this] { serve(); });
  }
  ~ConnectProxy() {
    // join waits for serve, which checks stop between 100 ms polls.
    stop = true;
    thread.join();
    close(listenFd);
  }
  void serve() {
    while (!stop) {
      pollfd p{listenFd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      // Connections are handled one at a time on this thread: a second CONNECT waits until the
      // first tunnel closes.
      int client = accept(listenFd, nullptr, nullptr);
      if (client < 0) continue;
      relay(client);
      close(client);
    }
  }
  void relay(int client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) head += c;
    // Offset 8 skips "CONNECT " and the target runs up to the next space.
    std::string target = head.substr(8, head.find(' ', 8) - 8);  // "CONNECT host:port HTTP/1.1"
    targets.push_back(target);
    // Only the port is used: the tunnel always goes to loopback, whatever host the client asked
    // for.
    int port = std::stoi(target.substr(target.rfind(':') + 1));
    int upstream = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(upstream);
      return;
    }
    const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    // sizeof counts the array's closing NUL, so one byte less is written.
    if (write(client, ok, sizeof ok - 1) < 0) return;
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    char buf[16384];
    while (!stop) {
      if (poll(fds, 2, 100) <= 0) continue;
      bool done = false;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        // End of file or an error on either side, or a short write, ends the tunnel for both
        // directions.
        if (n <= 0 || write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n) done = true;
      }
      if (done) break;
    }
    close(upstream);
  }
};

TEST_F(NimbaseClient, ProxyFromEnvironmentCarriesBothRequests) {
  Standin& s = start();
  ConnectProxy proxy;
  // The client is expected to take https_proxy from the environment when newClient builds it.
  ScopedEnv env("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port));
  Client client = newClient(s.domain(), "a", "b");
  auto key = uploadFile(client, package_);
  ASSERT_TRUE(key) << key.error().text();
  auto result = importPlugin(client, *key);
  ASSERT_TRUE(result) << result.error().text();
  // Two targets means each call opened its own CONNECT tunnel; s.domain() already carries the port
  // the proxy connects to.
  ASSERT_EQ(proxy.targets.size(), 2u);
  EXPECT_EQ(proxy.targets[0], s.domain());
}

// install() runs the upload and then the import through the caller's runner,
// stops after a failed upload, and names the failed step in its error.
TEST_F(NimbaseClient, InstallRunsBothStepsThroughTheRunnerAndNamesTheFailedStep) {
  struct Case {
    const char* name;
    fs::path package;
    std::vector<InstallStep> steps;  // what the runner was handed, in order
    const char* errorStart;          // "" for success
  };
  const Case cases[] = {
      {"installed", package_, {InstallStep::kUpload, InstallStep::kImport}, ""},
      {"refused by the platform",
       flipped_,
       {InstallStep::kUpload, InstallStep::kImport},
       "インポートエラー: "},
      {"no package to upload", files_->path / "absent.zip", {InstallStep::kUpload}, "アップロードエラー: "},
  };
  Standin& s = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client = newClient(s.domain(), "a", "b");
    std::vector<InstallStep> seen;
    // The runner records each step it is handed and returns the step's own status, so results
    // match a direct run.
    auto result = install(client, c.package, [&](InstallStep step, const std::function<sys::Status()>& work) {
      seen.push_back(step);
      return work();
    });
    EXPECT_EQ(seen, c.steps);
    if (std::string(c.errorStart).empty()) {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(result->id, pluginId_);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text().rfind(c.errorStart, 0), 0u) << result.error().text();
    // failedStep is expected to name the last step the runner saw.
    EXPECT_EQ(failedStep(result.error()), c.steps.back());
  }
  // Without a runner the steps run as they are.
  Client client = newClient(s.domain(), "a", "b");
  // Version 2 because the first case already installed this plugin on the same server and the
  // refused package added nothing.
  auto direct = install(client, package_);
  ASSERT_TRUE(direct) << direct.error().text();
  EXPECT_EQ(direct->version, 2);
}

}  // namespace
}  // namespace tavik::nimbase
