#pragma once
// npm without its update notice, its funding lines and its audit, for every
// test that runs npm (the scripts take the same from scripts/lib/quiet-npm.sh).

#include <string_view>
#include <utility>

namespace tavik::test {

inline constexpr std::pair<std::string_view, std::string_view> kQuietNpm[] = {
    {"npm_config_update_notifier", "false"},
    {"npm_config_audit", "false"},
    {"npm_config_fund", "false"},
};

}  // namespace tavik::test
