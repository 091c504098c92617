// Test-only program: runs one named question on the terminal and prints what
// it returned, so the questions can be driven through a pseudo-terminal.
//
//   ask_tool <question> [arguments...]
//
// Prints "RESULT: ..." and exits 0, or "ABORTED: ..." (3), "NOTATTY: ..." (4),
// "ERROR: ..." (1). With ASK_REPORT_TERMIOS set it first prints the terminal
// modes it started with as "TERMIOS: lflag iflag oflag".

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "prompt/questions.hpp"
#include "term/form.hpp"

using namespace tavik;

namespace {

// Boolean answers print as true or false, the same spelling that the targets and confirm arguments
// are compared against.
std::string yesNo(bool b) { return b ? "true" : "false"; }

// Turns a result into one output line and the exit status: an aborted question gives 3, no
// terminal gives 4, any other error 1, and a value 0. On an error `text` is not used.
template <class T>
int report(const sys::Result<T>& r, const std::string& text) {
  if (!r) {
    if (r.error().is(sys::ErrorKind::kAborted)) {
      std::cout << "ABORTED: " << r.error().text() << std::endl;
      return 3;
    }
    if (r.error().is(sys::ErrorKind::kNotATerminal)) {
      std::cout << "NOTATTY: " << r.error().text() << std::endl;
      return 4;
    }
    std::cout << "ERROR: " << r.error().text() << std::endl;
    return 1;
  }
  std::cout << "RESULT: " << text << std::endl;
  return 0;
}

template <class T, class F>
int run(const sys::Result<T>& r, F describe) {
  // `describe` runs only when `r` holds a value, so an error result is never dereferenced; the
  // error path passes an empty text that report ignores.
  return report(r, r ? describe(*r) : std::string());
}

int runString(const sys::Result<std::string>& r) {
  // The brackets keep an empty answer and outer spaces visible: an empty answer prints "RESULT:
  // []".
  return run(r, [](const std::string& s) { return "[" + s + "]"; });
}

// A value of a table answered as its name.
template <class T>
int runName(const sys::Result<T>& r) {
  return run(r, [](T value) { return "[" + std::string(project::name(value)) + "]"; });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) {
    std::cerr << "usage: ask_tool <question> [arguments...]\n";
    return 2;
  }
  // The modes are read before any question runs, so a test can compare them with the modes after
  // the program ends. Flushing puts this line ahead of anything the question writes.
  if (std::getenv("ASK_REPORT_TERMIOS") != nullptr) {
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    std::printf("TERMIOS: %x %x %x\n", t.c_lflag, t.c_iflag, t.c_oflag);
    std::fflush(stdout);
  }
  // A missing argument reads as an empty string, so a question can be started with fewer arguments
  // than it takes.
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  const std::string& q = a[0];

  if (q == "create-dir") return run(prompt::askCreateDir(), yesNo);
  if (q == "project-name") return runString(prompt::askProjectName(arg(1)));
  if (q == "plugin-name-ja") return runString(prompt::askPluginNameJa(arg(1)));
  if (q == "plugin-name-en") return runString(prompt::askPluginNameEn(arg(1)));
  if (q == "description-ja") return runString(prompt::askDescriptionJa(arg(1)));
  if (q == "description-en") return runString(prompt::askDescriptionEn(arg(1)));
  if (q == "domain") return runString(prompt::askDomain(arg(1)));
  // The first argument, parsed as a framework, is the one left out of the choice.
  if (q == "framework") return runName(prompt::askFrameworkExcept(project::parseFramework(arg(1))));
  if (q == "language") return runName(prompt::askLanguage());
  if (q == "username") return runString(prompt::askUsername());
  if (q == "password") return runString(prompt::askPassword());
  if (q == "package-manager") return runName(prompt::askPackageManager());
  if (q == "targets") {
    // Only the exact text "true" counts as true; any other text, or a missing argument, is false.
    return run(prompt::askTargets(arg(1) == "true", arg(2) == "true"), [](const project::Targets& t) {
      return "desktop=" + yesNo(t.desktop) + " mobile=" + yesNo(t.mobile);
    });
  }
  if (q == "prod-env") {
    return run(prompt::askProdEnvironment(), [](const prompt::ProdEnvironment& e) {
      return "[" + e.name + "] [" + e.domain + "] [" + e.username + "] [" + e.password + "]";
    });
  }
  if (q == "zip-file") {
    std::vector<std::string> files(a.begin() + 1, a.end());
    return run(prompt::askZipFile(files), [](const prompt::ZipFileChoice& c) {
      return "path=[" + c.filePath + "] buildNew=" + yesNo(c.buildNew);
    });
  }
  if (q == "deploy-targets") {
    // Arguments: name=domain ...
    std::vector<prompt::DeployTarget> targets;
    // Each argument splits at its first '=': "prod=p.example" gives name prod and domain
    // p.example, and "a=b=c" gives a and "b=c". An argument without '=' is all name with an empty
    // domain, since substr(0, npos) takes the whole string.
    for (size_t i = 1; i < a.size(); ++i) {
      auto eq = a[i].find('=');
      targets.push_back(
          prompt::DeployTarget{a[i].substr(0, eq), eq == std::string::npos ? "" : a[i].substr(eq + 1)});
    }
    return run(prompt::askDeployTargets(targets), [](const prompt::DeployTargetChoice& c) {
      std::string s = "indices=";
      // Indices are joined by commas with none before the first: {0, 2} prints "indices=0,2", and
      // an empty list prints "indices=".
      for (size_t i = 0; i < c.indices.size(); ++i) s += (i ? "," : "") + std::to_string(c.indices[i]);
      return s + " addNew=" + yesNo(c.addNew);
    });
  }
  if (q == "confirm") return run(prompt::askConfirm(arg(1), arg(2) == "true"), yesNo);
  if (q == "text") {  // a plain text field with a pre-filled value
    term::TextField field;
    field.title = "テキスト";
    field.value = arg(1);
    field.placeholder = arg(2);
    return runString(term::runText(field));
  }
  // An unknown question exits 2, like a missing one.
  std::cerr << "unknown question: " << q << "\n";
  return 2;
}
