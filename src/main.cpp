#include "cli/dispatch.hpp"

int main(int argc, char** argv) {
  tavik::cli::Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tavik::cli::execute(args);
}
