#pragma once
// Internal to sys/stores: what the trust stores of every system share
// (trust_store.cpp).

#include <string>
#include <vector>

#include "sys/error.hpp"

namespace tavik::sys {

// Runs a store's tool (certutil, security, update-ca-certificates) with its
// output captured; on failure the error is how it ended, followed by what it
// said (": " and its output without the final line breaks) when it said
// anything.
Status runQuietly(std::string program, std::vector<std::string> args);

}  // namespace tavik::sys
