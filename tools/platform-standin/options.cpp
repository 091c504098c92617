/*
 * Turns argv into an Options value, or into the text of the first mistake found. Each argument is
 * matched in turn. A long option may carry its value after '=' or take the next argument, and
 * numbers are checked against an inclusive range before they are stored. An argument starting with
 * --upload- or --import- selects one of the two Injection records, and the rest of its name picks
 * the field. After the loop at least one user is required, unless --help was seen.
 */
#include "options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace standin {

// parseOptions accepts each option listed here, and -h as well as --help.
const char* const kHelpText = R"(platform-standin: a local stand-in of the nimbase platform's plug-in API

Serves over HTTPS, with its own CA and a certificate for localhost:
  POST /n/v1/file.json                 upload a file (multipart field "file")
  POST /n/api/dev/plugin/import.json   import the plug-in uploaded as {"item": fileKey}
  GET  /n/                             record list page loading installed plug-ins
  GET  /n/?record=N                    record detail page
  GET  /n/plugins/<id>/<path>          files of an installed plug-in
  GET  /standin/plugins.json           installed plug-ins
  GET  /standin/requests.json          the API requests received so far

Usage: platform-standin --user NAME:PASSWORD [options]

Options:
  --host ADDR            address to listen on (default 127.0.0.1)
  --port N               port to listen on (default 8443; 0 picks a free port)
  --user NAME:PASSWORD   a user the X-Veltra-Authorization header may name;
                         repeat for more users (at least one is required)
  --state-dir DIR        folder for the CA (ca.pem, ca-key.pem) and uploads;
                         the CA found there is reused (default: a new folder
                         under $TMPDIR)
  --ready-file PATH      once listening, write the ready record there too
  --require-session      answer 401 to an import that lacks the session
                         cookie set by an upload
  --refuse-status N      status of the answer to a package the platform would
                         refuse (default 400, with a JSON error body); 200
                         answers {"success": false, ...}
  --max-upload BYTES     largest accepted request body (default: the
                         platform's limit, 64 MiB)

Failure injection (CALL is "upload" or "import"):
  --CALL-status N        answer with status N and a JSON error body; a 2xx
                         status is used instead of 200 for normal answers
  --CALL-body TEXT       answer every authorised request with exactly TEXT
                         (status 200 unless --CALL-status is given)
  --CALL-delay SECONDS   wait before answering, sending nothing (decimals
                         allowed), e.g. to make a client's stall limit trip
  --CALL-drop            close the connection without any answer
  --CALL-trickle RATE    answer 200 with a body that never ends, sent at RATE
                         bytes a second (decimals allowed), e.g. to make a
                         client's overall time limit trip

  --help                 show this text

When it listens it prints one line on standard output:
  READY {"caFile":"...","port":N,"stateDir":"...","url":"https://localhost:N"}
Request logs go to standard error. SIGINT or SIGTERM stops it.
)";

namespace {

// True only when all of s is a base-10 integer within [lo, hi]. "12x" stops early and fails the
// end check, and a value too large for long long fails with a range error instead of wrapping.
bool parseInt(std::string_view s, long long lo, long long hi, long long& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

}  // namespace

tl::expected<Options, std::string> parseOptions(int argc, char** argv) {
  using Failure = tl::unexpected<std::string>;
  Options out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    // Only arguments starting with "--" are split, at their first '='. So "--port=9000" becomes
    // "--port" with the value "9000", while "-h=x" stays whole and is reported as unknown.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInline = true;
    }
    // Yields the inline value, or else consumes the next argument by advancing the loop's i, so
    // that argument is never read as an option itself. An option at the end with nothing after it
    // fails.
    auto value = [&]() -> tl::expected<std::string, std::string> {
      if (hasInline) return inlineValue;
      if (i + 1 >= argc) return Failure(arg + " needs a value");
      return std::string(argv[++i]);
    };
    auto number = [&](long long lo, long long hi) -> tl::expected<long long, std::string> {
      auto v = value();
      if (!v) return Failure(v.error());
      long long n = 0;
      if (!parseInt(*v, lo, hi, n)) {
        return Failure(arg + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ": " + *v);
      }
      return n;
    };
    Injection* inj = arg.rfind("--upload-", 0) == 0   ? &out.upload
                     : arg.rfind("--import-", 0) == 0 ? &out.import
                                                      : nullptr;
    // The field name follows the second dash. For "--upload-delay" the next '-' from index 2 is at
    // 8, so what is "delay".
    std::string what = inj != nullptr ? arg.substr(arg.find('-', 2) + 1) : "";

    // --help does not stop the loop, so later arguments are still checked and a mistake among them
    // is still returned.
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--host") {
      auto v = value();
      if (!v) return Failure(v.error());
      out.host = *v;
    } else if (arg == "--port") {
      auto n = number(0, 65535);
      if (!n) return Failure(n.error());
      out.port = static_cast<int>(*n);
    } else if (arg == "--user") {
      auto v = value();
      if (!v) return Failure(v.error());
      auto colon = v->find(':');
      // The split is at the first colon, so "ann:a:b" gives the password "a:b". An empty password
      // is kept, an empty name is refused, and repeating a name replaces its password.
      if (colon == std::string::npos || colon == 0) return Failure("--user wants NAME:PASSWORD, got: " + *v);
      out.users[v->substr(0, colon)] = v->substr(colon + 1);
    } else if (arg == "--state-dir") {
      auto v = value();
      if (!v) return Failure(v.error());
      out.stateDir = *v;
    } else if (arg == "--ready-file") {
      auto v = value();
      if (!v) return Failure(v.error());
      out.readyFile = *v;
    } else if (arg == "--require-session") {
      out.requireSession = true;
    } else if (arg == "--refuse-status") {
      auto n = number(200, 599);
      if (!n) return Failure(n.error());
      out.refuseStatus = static_cast<int>(*n);
    } else if (arg == "--max-upload") {
      auto n = number(1, 1LL << 40);
      if (!n) return Failure(n.error());
      out.maxUpload = static_cast<std::size_t>(*n);
    } else if (inj != nullptr && what == "status") {
      auto n = number(100, 599);
      if (!n) return Failure(n.error());
      inj->status = static_cast<int>(*n);
    } else if (inj != nullptr && what == "body") {
      auto v = value();
      if (!v) return Failure(v.error());
      inj->body = *v;
    } else if (inj != nullptr && what == "delay") {
      auto v = value();
      if (!v) return Failure(v.error());
      char* end = nullptr;
      double d = std::strtod(v->c_str(), &end);
      // strtod leaves end at the start when the text holds no number, so "" would pass the end
      // check; hence the empty test. isfinite refuses "inf" and "nan", and the range limits a
      // delay to 0 through 86400 seconds.
      if (v->empty() || *end != '\0' || !std::isfinite(d) || d < 0 || d > 86400) {
        return Failure(arg + ": not a number of seconds: " + *v);
      }
      inj->delaySeconds = d;
    } else if (inj != nullptr && what == "trickle") {
      auto v = value();
      if (!v) return Failure(v.error());
      char* end = nullptr;
      double rate = std::strtod(v->c_str(), &end);
      // Parsed like the delay, but zero is refused as well as negatives, because a rate of 0 means
      // no trickle. The ceiling is 1e6 bytes a second.
      if (v->empty() || *end != '\0' || !std::isfinite(rate) || rate <= 0 || rate > 1e6) {
        return Failure(arg + ": not a number of bytes a second: " + *v);
      }
      inj->trickleRate = rate;
    } else if (inj != nullptr && what == "drop" && !hasInline) {
      inj->drop = true;
    } else {
      return Failure("unknown option: " + std::string(argv[i]));
    }
  }
  // Only --help may go without a user, so the help text can be shown without credentials.
  if (!out.help && out.users.empty()) return Failure("no users: give at least one --user NAME:PASSWORD");
  return out;
}

}  // namespace standin
