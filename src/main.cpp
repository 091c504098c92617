#include <csignal>

#include "app/dispatch.hpp"

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) fails the write that would pass it with
  // EFBIG, which the tool reports and unwinds from (a build puts the old
  // dist/ back), instead of ending the tool without a word. The programs the
  // tool starts get the default disposition back (sys/process).
  std::signal(SIGXFSZ, SIG_IGN);
  tavik::app::Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tavik::app::execute(args);
}
