#pragma once
// Generated projects with their npm packages installed, for tests that need
// a real project of one framework/language combination (installing, building
// through the generated Vite configuration, serving, running in a browser).
//
// Each combination is generated and installed once into
// <build>/generated-projects/<framework>-<language>, with one npm cache shared
// by all of them (<build>/npm-cache); later calls only regenerate the files
// and reuse node_modules while package.json stays the same. Calls from
// parallel test processes are serialised with a lock file per combination.

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "project/init_answers.hpp"
#include "sys/error.hpp"

namespace tavik::test {

namespace fs = std::filesystem;

// The eight framework/language combinations, as test parameters.
struct Combination {
  std::string framework;
  std::string language;
};
const std::vector<Combination>& allCombinations();
// "react_typescript": a name usable in a test's name.
std::string combinationName(const Combination& c);
// How GoogleTest prints a combination in test names and messages.
inline void PrintTo(const Combination& c, std::ostream* os) { *os << combinationName(c); }

// Fixed answers: project name "sample-<framework>-<language>", both targets.
project::InitAnswers sampleAnswers(const std::string& framework, const std::string& language);

// The environment for npm and npx in these projects (the shared cache, no
// update notice, no audit, no funding message).
std::vector<std::pair<std::string, std::string>> npmEnvironment();

// The installed project of the combination. Treat it as read-only; use
// copyInstalledProject to write into a project. Errors carry npm's output.
sys::Result<fs::path> installedProject(const std::string& framework, const std::string& language);

// A folder <build>/generated-projects/<name> holding a package.json of its
// own and the given npm packages (specs such as "eslint@^10"), installed once
// and reused while the list stays the same. Tools for checking generated
// projects live here; a project placed in a subfolder resolves them.
sys::Result<fs::path> installedPackages(const std::string& name, const std::vector<std::string>& packages);

// A private copy of the installed project in `dest` (created when missing):
// the project's files copied, node_modules hard-linked.
sys::Status copyInstalledProject(const std::string& framework, const std::string& language,
                                 const fs::path& dest);

}  // namespace tavik::test
