#include "server.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "package_check.hpp"

namespace standin {

void App::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mu);
    stopping = true;
  }
  stopCv.notify_all();
}

namespace {

constexpr const char* kSessionCookie = "NIMBASE_SESSION";
constexpr const char* kJsonType = "application/json; charset=utf-8";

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

std::string newFileKey() {
  std::string h = randomHex(16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

// JSON text safe to place inside a <script> element.
std::string scriptSafeJson(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), kJsonType);
}

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  sendJson(res, status, {{"code", code}, {"id", randomHex(10)}, {"message", message}});
}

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
  auto decoded = base64Decode(req.get_header_value("X-Veltra-Authorization"));
  if (!decoded) return std::nullopt;
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string user = decoded->substr(0, colon);
  std::string password = decoded->substr(colon + 1);
  auto it = app.options.users.find(user);
  if (it == app.options.users.end()) return std::nullopt;
  if (it->second.size() != password.size() ||
      CRYPTO_memcmp(it->second.data(), password.data(), password.size()) != 0) {
    return std::nullopt;
  }
  return user;
}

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
    if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
    log.dropped = true;
    return true;
  }
  return false;
}

bool is2xx(int status) { return status >= 200 && status <= 299; }

// Answers an authorised request as an injection demands; true when answered.
bool injectedAnswer(const Injection& inj, httplib::Response& res) {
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
  if (delayOrDrop(app, app.options.upload, req, log)) return;
  auto user = authenticate(app, req);
  log.entry["user"] = user ? nlohmann::json(*user) : nlohmann::json();
  if (!user) {
    sendError(res, 401, "AUTH_FAILED", "authentication failed: check the user name and password");
    return;
  }
  if (injectedAnswer(app.options.upload, res)) return;
  if (!req.is_multipart_form_data() || !req.has_file("file")) {
    sendError(res, 400, "INVALID_REQUEST", "expected multipart/form-data with a part named \"file\"");
    return;
  }
  const auto file = req.get_file_value("file");
  log.entry["file"] = {{"filename", file.filename}, {"contentType", file.content_type},
                       {"size", file.content.size()}};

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
  res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session +
                                   "; Path=/; Secure; HttpOnly; SameSite=Lax");
  sendJson(res, app.options.upload.status.value_or(200), {{"fileKey", key}});
}

void refusePackage(App& app, httplib::Response& res, const Refusal& refusal) {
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
  if (injectedAnswer(app.options.import, res)) return;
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
    if (it != app.uploads.end() && it->second.user == *user) path = it->second.path;
  }
  if (path.empty()) {
    sendError(res, 400, "FILE_NOT_FOUND", "no uploaded file has the key " + body["item"].get<std::string>());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  CheckedPlugin checked;
  if (auto refusal = checkPackage(package, checked)) {
    log.entry["refused"] = refusal->code;
    refusePackage(app, res, *refusal);
    return;
  }
  std::int64_t version = 0;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    InstalledPlugin* target = nullptr;
    for (auto& p : app.plugins) {
      if (p.id == checked.id) target = &p;
    }
    if (target == nullptr) {
      app.plugins.push_back(InstalledPlugin{checked.id, 0, {}, {}});
      target = &app.plugins.back();
    }
    target->version += 1;
    target->manifest = std::move(checked.manifest);
    target->files = std::move(checked.files);
    version = target->version;
  }
  log.entry["pluginId"] = checked.id;
  sendJson(res, app.options.import.status.value_or(200),
           {{"success", true}, {"result", {{"pluginId", checked.id}, {"version", version}}}});
}

std::string contentTypeOf(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "json") return kJsonType;
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  return "application/octet-stream";
}

std::vector<InstalledPlugin> snapshot(App& app) {
  std::lock_guard<std::mutex> lock(app.mu);
  return app.plugins;
}

}  // namespace

void installRoutes(httplib::Server& server, App& app) {
  server.Post("/n/v1/file.json",
              [&app](const httplib::Request& req, httplib::Response& res) { handleUpload(app, req, res); });
  server.Post("/n/api/dev/plugin/import.json",
              [&app](const httplib::Request& req, httplib::Response& res) { handleImport(app, req, res); });

  auto page = [&app](const httplib::Request& req, httplib::Response& res) {
    long record = 0;
    if (req.has_param("record")) {
      try {
        record = std::stol(req.get_param_value("record"));
      } catch (...) {
        record = 0;
      }
      if (record < 1) {
        res.status = 404;
        res.set_content("no such record", "text/plain; charset=utf-8");
        return;
      }
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(recordPage(snapshot(app), record), "text/html; charset=utf-8");
  };
  server.Get("/n/", page);
  server.Get("/n", page);

  server.Get(R"(/n/plugins/([a-p]{32})/(.+))", [&app](const httplib::Request& req, httplib::Response& res) {
    std::string id = req.matches[1];
    std::string path = req.matches[2];
    std::lock_guard<std::mutex> lock(app.mu);
    for (const auto& p : app.plugins) {
      if (p.id != id) continue;
      auto f = p.files.find(path);
      if (f == p.files.end()) break;
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Cache-Control", "no-store");
      res.set_content(f->second, contentTypeOf(path));
      return;
    }
    res.status = 404;
    res.set_content("not found", "text/plain; charset=utf-8");
  });

  server.Get("/standin/plugins.json", [&app](const httplib::Request&, httplib::Response& res) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : snapshot(app)) {
      nlohmann::json files = nlohmann::json::array();
      for (const auto& [name, data] : p.files) files.push_back(name);
      list.push_back({{"pluginId", p.id}, {"version", p.version}, {"manifest", p.manifest}, {"files", files}});
    }
    sendJson(res, 200, {{"plugins", list}});
  });
  server.Get("/standin/requests.json", [&app](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(app.mu);
    sendJson(res, 200, {{"requests", app.requests}});
  });
}

// ---------------------------------------------------------------------------
// The record page.

namespace {

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Percent-encodes a package path for a URL, keeping the slashes.
std::string urlPath(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::vector<std::string> desktopList(const InstalledPlugin& p, const char* key) {
  std::vector<std::string> out;
  auto d = p.manifest.find("desktop");
  if (d == p.manifest.end() || !d->is_object()) return out;
  auto list = d->find(key);
  if (list == d->end() || !list->is_array()) return out;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    std::string path = item.get<std::string>();
    out.push_back(isExternalUrl(path) ? path : "/n/plugins/" + p.id + "/" + urlPath(path));
  }
  return out;
}

const char* const kPageScript = R"JS(
(function () {
  'use strict';
  var handlers = {};
  var configs = __CONFIGS__;
  var state = { shown: [], errors: [] };
  window.nimbaseStandin = state;
  window.addEventListener('error', function (e) { state.errors.push(String(e.message)); });
  window.nimbase = {
    $PLUGIN_ID: null,
    events: {
      on: function (types, handler) {
        [].concat(types).forEach(function (t) { (handlers[t] = handlers[t] || []).push(handler); });
      },
      off: function (types, handler) {
        [].concat(types).forEach(function (t) {
          handlers[t] = (handlers[t] || []).filter(function (h) { return handler !== undefined && h !== handler; });
        });
      }
    },
    app: {
      getId: function () { return 1; },
      getHeaderSpaceElement: function () { return document.getElementById('nimbase-header-space'); }
    },
    plugin: {
      app: {
        getConfig: function (pluginId) {
          return Object.prototype.hasOwnProperty.call(configs, pluginId)
            ? JSON.parse(JSON.stringify(configs[pluginId])) : {};
        }
      }
    }
  };
  // Handlers run one after the other; one that returns a promise is waited for.
  function fire(event) {
    var chain = Promise.resolve(event);
    (handlers[event.type] || []).slice().forEach(function (h) {
      chain = chain.then(function (ev) {
        return Promise.resolve(h(ev)).then(function (r) { return r === undefined ? ev : r; });
      });
    });
    return chain.catch(function (e) { state.errors.push(String((e && e.stack) || e)); });
  }
  window.addEventListener('load', function () {
    var event = __EVENT__;
    fire(event).then(function () {
      state.shown.push(event.type);
      document.documentElement.setAttribute('data-nimbase-shown', event.type);
    });
  });
})();
)JS";

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

std::string recordPage(const std::vector<InstalledPlugin>& plugins, long recordId) {
  nlohmann::json records = nlohmann::json::array();
  const char* titles[] = {"見積もり依頼", "納品確認", "請求書送付"};
  for (int i = 0; i < 3; ++i) {
    records.push_back({{"$id", {{"type", "__ID__"}, {"value", std::to_string(i + 1)}}},
                       {"title", {{"type", "SINGLE_LINE_TEXT"}, {"value", titles[i]}}}});
  }
  nlohmann::json event;
  if (recordId == 0) {
    event = {{"type", "app.record.index.show"}, {"appId", 1}, {"viewId", 1}, {"viewName", "(すべて)"},
             {"viewType", "list"}, {"offset", 0}, {"size", records.size()}, {"records", records}};
  } else {
    nlohmann::json record = records[static_cast<std::size_t>((recordId - 1) % 3)];
    record["$id"]["value"] = std::to_string(recordId);
    event = {{"type", "app.record.detail.show"}, {"appId", 1}, {"recordId", recordId}, {"record", record}};
  }
  nlohmann::json configs = nlohmann::json::object();
  for (const auto& p : plugins) configs[p.id] = nlohmann::json::object();

  std::string script = kPageScript;
  replaceAll(script, "__CONFIGS__", scriptSafeJson(configs));
  replaceAll(script, "__EVENT__", scriptSafeJson(event));

  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<title>" << (recordId == 0 ? "レコード一覧" : "レコード詳細") << " - nimbase</title>\n"
       << "<script>" << script << "</script>\n";
  for (const auto& p : plugins) {
    for (const auto& href : desktopList(p, "css")) {
      html << "<link rel=\"stylesheet\" href=\"" << htmlEscape(href) << "\" data-plugin-id=\"" << p.id
           << "\">\n";
    }
  }
  html << "</head>\n<body>\n<div id=\"nimbase-header-space\"></div>\n";
  if (recordId == 0) {
    html << "<table id=\"nimbase-records\">\n<tr><th>$id</th><th>title</th></tr>\n";
    for (const auto& r : records) {
      html << "<tr><td>" << htmlEscape(r["$id"]["value"].get<std::string>()) << "</td><td>"
           << htmlEscape(r["title"]["value"].get<std::string>()) << "</td></tr>\n";
    }
    html << "</table>\n";
  } else {
    html << "<div id=\"nimbase-record\" data-record-id=\"" << recordId << "\">"
         << htmlEscape(event["record"]["title"]["value"].get<std::string>()) << "</div>\n";
  }
  for (const auto& p : plugins) {
    html << "<script>nimbase.$PLUGIN_ID = \"" << p.id << "\";</script>\n";
    for (const auto& src : desktopList(p, "js")) {
      html << "<script src=\"" << htmlEscape(src) << "\" data-plugin-id=\"" << p.id << "\"></script>\n";
    }
  }
  html << "</body>\n</html>\n";
  return html.str();
}

}  // namespace standin
