// platform-standin: a local stand-in of the nimbase platform's file upload
// and plug-in import API, over HTTPS with its own CA. See README.md.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <nlohmann/json.hpp>

#include "certs.hpp"
#include "options.hpp"
#include "server.hpp"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  std::cerr << "platform-standin: " << message << std::endl;
  return 1;
}

// Writes to a .tmp sibling and renames it over the target, so a process polling for the file never
// reads half a line.
bool writeReadyFile(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text << "\n";
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

// Exit status 2 means bad options, 1 a start-up failure, 0 help shown or a normal stop.
int main(int argc, char** argv) {
  standin::App app;
  auto options = standin::parseOptions(argc, argv);
  if (!options) {
    std::cerr << "platform-standin: " << options.error() << "\n(see platform-standin --help)" << std::endl;
    return 2;
  }
  app.options = std::move(*options);
  if (app.options.help) {
    std::cout << standin::kHelpText;
    return 0;
  }

  // Interrupt and termination are taken by a thread of their own, which stops
  // the server; writes to closed connections must not kill the process.
  (void)std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread starts, so every thread made later inherits the mask and only
  // sigwait in the signal thread receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  fs::path stateDir = app.options.stateDir;
  std::error_code ec;
  if (stateDir.empty()) {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is passed as
    // writable data.
    std::string tmpl = (fs::temp_directory_path(ec) / "platform-standin-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return fail("cannot make a state folder in " + tmpl);
    stateDir = tmpl;
  } else {
    fs::create_directories(stateDir, ec);
    if (ec) return fail("cannot make " + stateDir.string() + ": " + ec.message());
  }
  // Made absolute so the paths handed out in the ready message hold whatever the client's working
  // folder.
  stateDir = fs::absolute(stateDir);
  app.uploadDir = stateDir / "uploads";
  fs::create_directories(app.uploadDir, ec);
  if (ec) return fail("cannot make " + app.uploadDir.string() + ": " + ec.message());
  ::chmod(app.uploadDir.c_str(), 0700);

  auto identity = standin::makeServerIdentity(stateDir);
  if (!identity) return fail(identity.error());

  httplib::SSLServer server(identity->cert.get(), identity->key.get());
  if (!server.is_valid()) return fail("the TLS server could not be set up");
  // Bodies over maxUpload are refused by httplib before a handler sees them; the import's package
  // check uses the same limit.
  server.set_payload_max_length(app.options.maxUpload);
  // Answers go out at once: with Nagle's algorithm the body waits behind the
  // headers for the client's delayed acknowledgement (40 ms a request).
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  standin::installRoutes(server, app);

  int port = app.options.port;
  // Port 0 asks the system for a free port, and the one chosen is what the ready message reports.
  if (port == 0) {
    port = server.bind_to_any_port(app.options.host);
    if (port < 0) return fail("cannot listen on " + app.options.host);
  } else if (!server.bind_to_port(app.options.host, port)) {
    return fail("cannot listen on " + app.options.host + ":" + std::to_string(port));
  }

  nlohmann::json ready = {{"caFile", identity->caFile.string()},
                          {"port", port},
                          {"stateDir", stateDir.string()},
                          {"url", "https://localhost:" + std::to_string(port)}};
  std::string readyText = ready.dump();
  if (!app.options.readyFile.empty() && !writeReadyFile(app.options.readyFile, readyText)) {
    return fail("cannot write " + app.options.readyFile);
  }
  // The READY line is printed only after the port is bound, so a client may connect as soon as it
  // reads it.
  std::cout << "READY " << readyText << std::endl;
  std::cerr << "platform-standin: listening on https://localhost:" << port
            << " (CA: " << identity->caFile.string() << ")" << std::endl;

  // Once a stop signal arrives, the detached thread stops the app and the server, which makes
  // listen_after_bind below return.
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    app.requestStop();
    server.stop();
  });
  signals.detach();

  server.listen_after_bind();
  // Called again here so the app is told to stop even when listening ended without a signal.
  app.requestStop();
  std::cerr << "platform-standin: stopped" << std::endl;
  return 0;
}
