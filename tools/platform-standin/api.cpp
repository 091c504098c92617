/*
 * Serves the platform's upload and import calls against the shared App. An upload stores the file
 * under a fresh key, records it with its user and hands back a session cookie; a later import
 * names that key, has the package checked and installs the plug-in or bumps its version. Each
 * handler applies the injection's delay or drop, then authenticates, then lets an injected status,
 * body or trickle take over before the real work. Every request is logged through LogScope when
 * its handler returns, and shared maps and lists are touched only under app.mu.
 */
#include "api.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "plugin/package_check.hpp"

namespace standin {
namespace {

constexpr const char* kSessionCookie = "NIMBASE_SESSION";

// Draws bytes from OpenSSL's generator and writes each as two lowercase hex digits, high nibble
// first, so 10 bytes give 20 characters (byte 0xA7 becomes "a7").
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Groups the 32 hex digits of 16 random bytes as 8-4-4-4-12, a 36-character key of hex digits and
// hyphens only, so it can serve directly as the stored file's name.
std::string newFileKey() {
  std::string h = randomHex(16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), kJsonType);
}

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  sendJson(res, status, {{"code", code}, {"id", randomHex(10)}, {"message", message}});
}

// Only whole 4-character groups are accepted, so an empty or missing header fails here.
// EVP_DecodeBlock counts padding as zero bytes, hence the trim: 8 characters ending in "==" decode
// to 6 bytes, less 2, giving 4.
std::optional<std::string> base64Decode(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// The configured user that the X-Veltra-Authorization header names, if its
// password matches.
std::optional<std::string> authenticate(const App& app, const httplib::Request& req) {
  // A missing header reads as empty and fails the decode. The password is everything after the
  // first colon, so it may itself hold colons.
  auto decoded = base64Decode(req.get_header_value("X-Veltra-Authorization"));
  if (!decoded) return std::nullopt;
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string user = decoded->substr(0, colon);
  std::string password = decoded->substr(colon + 1);
  auto it = app.options.users.find(user);
  if (it == app.options.users.end()) return std::nullopt;
  // Lengths are compared first because CRYPTO_memcmp needs equal sizes; the byte comparison then
  // takes the same time wherever a mismatch lies.
  if (it->second.size() != password.size() ||
      CRYPTO_memcmp(it->second.data(), password.data(), password.size()) != 0) {
    return std::nullopt;
  }
  return user;
}

// Scans every Cookie header, splitting on ";" and dropping leading blanks, and returns the first
// pair whose name matches exactly: "a=1; NIMBASE_SESSION=abc" gives "abc". An absent cookie and an
// empty value both give "".
std::string cookieValue(const httplib::Request& req, const std::string& name) {
  for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
    std::string header = req.get_header_value("Cookie", i);
    std::istringstream in(header);
    std::string pair;
    while (std::getline(in, pair, ';')) {
      auto start = pair.find_first_not_of(' ');
      if (start == std::string::npos) continue;
      pair = pair.substr(start);
      auto eq = pair.find('=');
      if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    }
  }
  return "";
}

// Records one API request in the log when it goes out of scope.
struct LogScope {
  App& app;
  const httplib::Request& req;
  httplib::Response& res;
  nlohmann::json entry = nlohmann::json::object();
  bool dropped = false;
  // Runs after the handler has returned, so the status logged is the one finally set, or 0 when
  // dropped. It takes app.mu, so it must not run while that lock is held.
  ~LogScope() {
    entry["method"] = req.method;
    entry["path"] = req.path;
    entry["status"] = dropped ? 0 : res.status;
    entry["dropped"] = dropped;
    entry["contentType"] = req.get_header_value("Content-Type");
    std::cerr << "platform-standin: " << req.method << " " << req.path << " -> "
              << (dropped ? std::string("dropped") : std::to_string(res.status)) << std::endl;
    std::lock_guard<std::mutex> lock(app.mu);
    app.requests.push_back(std::move(entry));
  }
};

// Applies the delay and drop of an injection; true when the connection was
// dropped and nothing more must be done.
bool delayOrDrop(App& app, const Injection& inj, const httplib::Request& req, LogScope& log) {
  if (inj.delaySeconds > 0) {
    std::unique_lock<std::mutex> lock(app.mu);
    app.stopCv.wait_for(lock, std::chrono::duration<double>(inj.delaySeconds), [&] { return app.stopping; });
  }
  if (inj.drop) {
    // Shuts the TLS socket down both ways so the client sees the connection end with no answer;
    // without an SSL handle only the log marks it dropped.
    if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    log.dropped = true;
    return true;
  }
  return false;
}

bool is2xx(int status) { return status >= 200 && status <= 299; }

// Answers 200 with a body that never ends: one blank at a time, at the
// injection's rate, until the client goes away or the stand-in stops.
bool trickledAnswer(App& app, const Injection& inj, httplib::Response& res) {
  // The pause between blanks is the inverse of the rate: a rate of 4 sends one blank every 0.25 s.
  if (inj.trickleRate <= 0) return false;
  const std::chrono::duration<double> pause(1.0 / inj.trickleRate);
  res.status = 200;
  res.set_chunked_content_provider(kJsonType, [&app, pause](std::size_t, httplib::DataSink& sink) {
    std::unique_lock<std::mutex> lock(app.mu);
    // Returning false ends the stream once stopping is set; the lock is released before writing so
    // a slow client does not hold app.mu.
    if (app.stopCv.wait_for(lock, pause, [&] { return app.stopping; })) return false;
    lock.unlock();
    return sink.write(" ", 1);
  });
  return true;
}

// Answers an authorised request as an injection demands; true when answered.
bool injectedAnswer(const Injection& inj, httplib::Response& res) {
  // A non-2xx status wins over a body. A 2xx status without a body answers nothing here and falls
  // through, and the handlers then use it as the status of their normal success answer.
  if (inj.status && !is2xx(*inj.status)) {
    sendError(res, *inj.status, "INJECTED_FAILURE", "failure injected by platform-standin");
    return true;
  }
  if (inj.body) {
    res.status = inj.status.value_or(200);
    res.set_content(*inj.body, kJsonType);
    return true;
  }
  return false;
}

void handleUpload(App& app, const httplib::Request& req, httplib::Response& res) {
  LogScope log{app, req, res};
  // Delay and drop come before authentication, so they hit unauthenticated requests too, while an
  // injected answer follows only a successful login and never masks the 401.
  if (delayOrDrop(app, app.options.upload, req, log)) return;
  auto user = authenticate(app, req);
  log.entry["user"] = user ? nlohmann::json(*user) : nlohmann::json();
  if (!user) {
    sendError(res, 401, "AUTH_FAILED", "authentication failed: check the user name and password");
    return;
  }
  if (injectedAnswer(app.options.upload, res) || trickledAnswer(app, app.options.upload, res)) return;
  if (!req.is_multipart_form_data() || !req.has_file("file")) {
    sendError(res, 400, "INVALID_REQUEST", "expected multipart/form-data with a part named \"file\"");
    return;
  }
  const auto file = req.get_file_value("file");
  log.entry["file"] = {
      {"filename", file.filename}, {"contentType", file.content_type}, {"size", file.content.size()}};

  std::string key = newFileKey();
  std::filesystem::path path = app.uploadDir / key;
  {
    std::ofstream out(path, std::ios::binary);
    out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
    if (!out.flush()) {
      sendError(res, 500, "STORAGE_FAILED", "the upload could not be stored");
      return;
    }
  }
  std::string session = randomHex(16);
  {
    std::lock_guard<std::mutex> lock(app.mu);
    app.uploads[key] = Upload{path, file.filename, *user};
    app.sessions[session] = *user;
  }
  res.set_header("Set-Cookie",
                 std::string(kSessionCookie) + "=" + session + "; Path=/; Secure; HttpOnly; SameSite=Lax");
  sendJson(res, app.options.upload.status.value_or(200), {{"fileKey", key}});
}

void refusePackage(App& app, httplib::Response& res, const tavik::plugin::PackageFault& refusal) {
  // With refuseStatus 200 a refusal arrives as a success status carrying success false; any other
  // status uses the common error body with the fault's code.
  if (app.options.refuseStatus == 200) {
    sendJson(res, 200, {{"success", false}, {"code", refusal.code}, {"message", refusal.message}});
  } else {
    sendError(res, app.options.refuseStatus, refusal.code, refusal.message);
  }
}

void handleImport(App& app, const httplib::Request& req, httplib::Response& res) {
  LogScope log{app, req, res};
  log.entry["body"] = req.body.size() <= 4096 ? req.body : req.body.substr(0, 4096);
  if (delayOrDrop(app, app.options.import, req, log)) return;
  auto user = authenticate(app, req);
  log.entry["user"] = user ? nlohmann::json(*user) : nlohmann::json();
  std::string cookie = cookieValue(req, kSessionCookie);
  std::string session = "none";
  // The session is "none" without a cookie, "valid" when the cookie names a session of the same
  // user, and "unknown" otherwise, a session of another user included.
  if (!cookie.empty()) {
    std::lock_guard<std::mutex> lock(app.mu);
    auto it = app.sessions.find(cookie);
    session = it != app.sessions.end() && user && it->second == *user ? "valid" : "unknown";
  }
  log.entry["session"] = session;
  if (!user) {
    sendError(res, 401, "AUTH_FAILED", "authentication failed: check the user name and password");
    return;
  }
  if (app.options.requireSession && session != "valid") {
    sendError(res, 401, "SESSION_REQUIRED", "no session: upload the file first with the same client");
    return;
  }
  if (injectedAnswer(app.options.import, res) || trickledAnswer(app, app.options.import, res)) return;
  // A prefix match, so "application/json; charset=utf-8" is accepted.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    sendError(res, 400, "INVALID_CONTENT_TYPE", "the request body must be application/json");
    return;
  }
  nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("item") || !body["item"].is_string()) {
    sendError(res, 400, "INVALID_REQUEST", "expected a JSON object with the text member \"item\"");
    return;
  }
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    auto it = app.uploads.find(body["item"].get<std::string>());
    // A key uploaded by another user is treated as unknown and gives the same FILE_NOT_FOUND as a
    // key never issued.
    if (it != app.uploads.end() && it->second.user == *user) path = it->second.path;
  }
  if (path.empty()) {
    sendError(res, 400, "FILE_NOT_FOUND", "no uploaded file has the key " + body["item"].get<std::string>());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The platform names the first fault it meets.
  auto checked = tavik::plugin::checkPackage(package, {app.options.maxUpload});
  if (!checked.faults.empty()) {
    log.entry["refused"] = checked.faults.front().code;
    refusePackage(app, res, checked.faults.front());
    return;
  }
  std::int64_t version = 0;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    InstalledPlugin* target = nullptr;
    // If an id occurs more than once the last match is taken. A new plug-in starts at version 0
    // and is bumped to 1 below; each later import of the same id adds one. The pointer is used
    // before anything else is appended, under the lock.
    for (auto& p : app.plugins) {
      if (p.id == checked.pluginId) target = &p;
    }
    if (target == nullptr) {
      app.plugins.push_back(InstalledPlugin{checked.pluginId, 0, {}, {}});
      target = &app.plugins.back();
    }
    target->version += 1;
    target->manifest = std::move(checked.manifest);
    target->files = std::move(checked.files);
    version = target->version;
  }
  log.entry["pluginId"] = checked.pluginId;
  sendJson(res, app.options.import.status.value_or(200),
           {{"success", true}, {"result", {{"pluginId", checked.pluginId}, {"version", version}}}});
}

}  // namespace

// The handlers keep a reference to app, so app must outlive the server.
void installApiRoutes(httplib::Server& server, App& app) {
  server.Post("/n/v1/file.json",
              [&app](const httplib::Request& req, httplib::Response& res) { handleUpload(app, req, res); });
  server.Post("/n/api/dev/plugin/import.json",
              [&app](const httplib::Request& req, httplib::Response& res) { handleImport(app, req, res); });

  server.Get("/standin/plugins.json", [&app](const httplib::Request&, httplib::Response& res) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : app.installed()) {
      nlohmann::json files = nlohmann::json::array();
      for (const auto& [name, data] : p.files) files.push_back(name);
      list.push_back(
          {{"pluginId", p.id}, {"version", p.version}, {"manifest", p.manifest}, {"files", files}});
    }
    sendJson(res, 200, {{"plugins", list}});
  });
  server.Get("/standin/requests.json", [&app](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(app.mu);
    sendJson(res, 200, {{"requests", app.requests}});
  });
}

}  // namespace standin
