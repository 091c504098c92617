#include "app/dispatch.hpp"
#include "sys/interrupt.hpp"

int main(int argc, char** argv) {
  tavik::sys::ignoreFileSizeSignal();
  tavik::app::Args args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return tavik::app::execute(args);
}
