#pragma once
// Look-ups shared by the value tables, whose rows have `value` and `name`
// and are kept in the order of the enumerators.

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::project {

template <class Table>
constexpr bool inEnumOrder(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  }
  return true;
}

template <class Table, class Value>
constexpr const auto& rowOf(const Table& table, Value value) {
  return table[static_cast<std::size_t>(value)];
}

template <class Table>
constexpr auto valueNamed(const Table& table, std::string_view text)
    -> std::optional<decltype(table.front().value)> {
  for (const auto& row : table) {
    if (row.name == text) return row.value;
  }
  return std::nullopt;
}

// Every name of a table, in table order (choices of flags, messages).
template <class Table>
std::vector<std::string> namesOf(const Table& table) {
  std::vector<std::string> names;
  names.reserve(std::size(table));
  for (const auto& row : table) names.emplace_back(row.name);
  return names;
}

}  // namespace tavik::project
