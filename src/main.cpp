/*
 * Prepares the process and its standard streams, hands the command arguments to
 * tavik::app::execute, then restores the streams and returns that status.
 */
#include "app/dispatch.hpp"
#include "sys/host/standard_streams.hpp"
#include "sys/launcher.hpp"
#include "sys/process/interrupt.hpp"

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
