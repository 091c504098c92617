#include "app/dispatch.hpp"
#include "sys/interrupt.hpp"
#include "sys/launcher.hpp"
#include "sys/standard_streams.hpp"

int main(int argc, char** argv) {
  tavik::sys::ignoreFileSizeSignal();
  tavik::sys::followLauncher();
  tavik::sys::prepareStandardStreams();
  tavik::app::Args args;
  for (auto& arg : tavik::sys::commandArguments(argc, argv)) args.push_back(std::move(arg));
  const int status = tavik::app::execute(args);
  tavik::sys::restoreStandardStreams();
  return status;
}
