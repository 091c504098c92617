#pragma once
// Command-line options of platform-standin.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "nimbase/platform_limits.hpp"

namespace standin {

// Failure injection for one of the two API calls.
struct Injection {
  std::optional<int> status;        // answer with this status (2xx: normal processing)
  std::optional<std::string> body;  // answer with exactly this body, without processing
  double delaySeconds = 0;          // wait this long before answering (sending nothing)
  double trickleRate = 0;           // > 0: answer 200 with an endless body at this many bytes a second
  bool drop = false;                // close the connection without an answer
};

struct Options {
  std::string host = "127.0.0.1";
  int port = 8443;
  std::map<std::string, std::string> users;  // name -> password
  std::string stateDir;                      // empty: a new folder under $TMPDIR
  std::string readyFile;
  bool requireSession = false;
  int refuseStatus = 400;  // 200: success false
  std::size_t maxUpload = tavik::nimbase::kMaxRequestBytes;
  Injection upload;
  Injection import;
  bool help = false;
};

// The options argv gives, or the text to print about a mistake (with exit
// status 2).
tl::expected<Options, std::string> parseOptions(int argc, char** argv);

extern const char* const kHelpText;

}  // namespace standin
