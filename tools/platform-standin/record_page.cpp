/*
 * Builds the HTML of the record list and record detail pages, and serves the installed plug-ins'
 * files. recordPage fills the embedded page script with a sample event and an empty settings
 * object per plug-in. It then links each plug-in's desktop CSS in the head and, at the end of the
 * body, its desktop scripts in install order. The page takes its copy of the plug-ins from
 * installed(), while the file route searches App's list under its mutex.
 */
#include "record_page.hpp"

#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>

#include "plugin/package_check.hpp"

namespace standin {

// The stand-in's files compiled in by CMake, by path: record_page.js is the
// script of the page, with __CONFIGS__ and __EVENT__ in place of the plug-in
// settings and the page's event.
std::optional<std::string_view> embeddedFile(std::string_view path);

namespace {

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

std::string contentTypeOf(const std::string& path) {
  // The extension is taken after the last dot and matched case-sensitively. "app.min.js" is served
  // as JavaScript, while "logo.PNG" or a name with no dot falls back to application/octet-stream.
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

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Percent-encodes a package path for a URL, keeping the slashes.
std::string urlPath(const std::string& s) {
  // Each byte outside the kept set becomes %XX in uppercase hex: a space gives "%20", and the byte
  // 0xE3 gives "%E3". Iterating as unsigned char keeps bytes above 0x7F valid arguments for
  // isalnum.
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

// Only the desktop section is read. A missing section or list yields nothing, and non-string items
// are skipped. A path that isExternalUrl accepts is linked unchanged; any other path points to
// this plug-in's file route.
std::vector<std::string> desktopList(const InstalledPlugin& p, const char* key) {
  std::vector<std::string> out;
  auto d = p.manifest.find("desktop");
  if (d == p.manifest.end() || !d->is_object()) return out;
  auto list = d->find(key);
  if (list == d->end() || !list->is_array()) return out;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    std::string path = item.get<std::string>();
    out.push_back(tavik::plugin::isExternalUrl(path) ? path : "/n/plugins/" + p.id + "/" + urlPath(path));
  }
  return out;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  // Searching resumes after the inserted text, so a replacement that contains the placeholder is
  // not replaced again. Replacing "ab" with "xab" in "ab" gives "xab" rather than looping.
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

}  // namespace

std::string recordPage(const std::vector<InstalledPlugin>& plugins, long recordId) {
  nlohmann::json records = nlohmann::json::array();
  // Three fixed sample records, with IDs 1 to 3, feed both pages' events and the list table.
  const char* titles[] = {"見積もり依頼", "納品確認", "請求書送付"};
  for (int i = 0; i < 3; ++i) {
    records.push_back({{"$id", {{"type", "__ID__"}, {"value", std::to_string(i + 1)}}},
                       {"title", {{"type", "SINGLE_LINE_TEXT"}, {"value", titles[i]}}}});
  }
  nlohmann::json event;
  if (recordId == 0) {
    event = {{"type", "app.record.index.show"}, {"appId", 1},         {"viewId", 1},
             {"viewName", "(すべて)"},          {"viewType", "list"}, {"offset", 0},
             {"size", records.size()},          {"records", records}};
  } else {
    // A detail page for any ID reuses one of the three samples in turn. recordId 5 takes index
    // (5-1)%3 = 1, the second record, and its $id is rewritten to "5".
    nlohmann::json record = records[static_cast<std::size_t>((recordId - 1) % 3)];
    record["$id"]["value"] = std::to_string(recordId);
    event = {{"type", "app.record.detail.show"}, {"appId", 1}, {"recordId", recordId}, {"record", record}};
  }
  nlohmann::json configs = nlohmann::json::object();
  // Every installed plug-in gets an empty settings object keyed by its ID.
  for (const auto& p : plugins) configs[p.id] = nlohmann::json::object();

  // The script starts on a line of its own after <script>.
  std::string script = "\n" + std::string(embeddedFile("record_page.js").value_or(""));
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
    // Each plug-in's ID is set just before its own scripts, so a script reads the ID of the
    // plug-in that shipped it.
    html << "<script>nimbase.$PLUGIN_ID = \"" << p.id << "\";</script>\n";
    for (const auto& src : desktopList(p, "js")) {
      html << "<script src=\"" << htmlEscape(src) << "\" data-plugin-id=\"" << p.id << "\"></script>\n";
    }
  }
  // The ID is there only while the plug-in's own scripts run.
  if (!plugins.empty()) html << "<script>nimbase.$PLUGIN_ID = null;</script>\n";
  html << "</body>\n</html>\n";
  return html.str();
}

void installPageRoutes(httplib::Server& server, App& app) {
  auto page = [&app](const httplib::Request& req, httplib::Response& res) {
    long record = 0;
    if (req.has_param("record")) {
      try {
        // std::stol reads a leading number and throws on text without one. So "abc" becomes 0 and
        // is answered 404, while "7x" loads record 7.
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
    res.set_content(recordPage(app.installed(), record), "text/html; charset=utf-8");
  };
  server.Get("/n/", page);
  server.Get("/n", page);

  // The 32 letters a to p match the IDs that pluginIdOf makes. The rest of the path is looked up
  // exactly as a key of the plug-in's files. A known ID without that file ends the search with
  // 404.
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
}

}  // namespace standin
