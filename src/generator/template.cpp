/*
 * Fills the "{{name}}" slots of a compiled-in template with the given values in a single
 * left-to-right pass. It fails whenever the template's slots and the given values do not match one
 * to one.
 */
#include "generator/template.hpp"

#include <algorithm>

namespace tavik::generator {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the slot name at the start of `text` followed by "}}", or 0
// when `text` does not start with one.
std::size_t slotNameLength(std::string_view text) {
  if (text.empty() || !isAsciiLetter(text.front())) return 0;
  std::size_t length = 1;
  while (length < text.size() && (isAsciiLetter(text[length]) || isAsciiDigit(text[length]))) ++length;
  // For "name}} x" the name runs 4 characters and "}}" follows, so the result is 4. For "name }}"
  // it is 0, because the space ends the name without "}}".
  return text.substr(length).starts_with("}}") ? length : 0;
}

}  // namespace

sys::Result<std::string> render(std::string_view path, const std::vector<Slot>& slots) {
  const std::optional<std::string_view> found = embeddedTemplate(path);
  if (!found) return sys::fail("no template named " + std::string(path));
  const std::string_view text = *found;

  for (auto it = slots.begin(); it != slots.end(); ++it) {
    // Duplicates are rejected before scanning. Two slots named "x" fail even when the template
    // holds "{{x}}".
    if (std::any_of(slots.begin(), it, [&](const Slot& earlier) { return earlier.name == it->name; })) {
      return sys::fail("template " + std::string(path) + ": slot {{" + std::string(it->name) +
                       "}} is given twice");
    }
  }

  std::vector<bool> used(slots.size(), false);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find("{{"); at != std::string_view::npos; at = text.find("{{", at)) {
    const std::size_t length = slotNameLength(text.substr(at + 2));
    if (length == 0) {
      // This steps past a single brace only. In "{{{name}}", the first position fails, and the
      // search from the next brace finds the slot there.
      at += 1;
      continue;
    }
    const std::string_view name = text.substr(at + 2, length);
    auto slot = std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.name == name; });
    if (slot == slots.end()) {
      return sys::fail("template " + std::string(path) + ": slot {{" + std::string(name) +
                       "}} is not filled");
    }
    used[static_cast<std::size_t>(slot - slots.begin())] = true;
    // The text since the previous slot is copied, then the value. The search resumes past the
    // closing braces, so a value is never scanned for slots.
    out.append(text.substr(copied, at - copied)).append(slot->value);
    at += 2 + length + 2;
    copied = at;
  }
  // The text after the last slot, or the whole template when it has none.
  out.append(text.substr(copied));

  for (std::size_t i = 0; i < slots.size(); ++i) {
    // A value whose name never matched a slot is an error, even though the text was rendered.
    if (!used[i]) {
      return sys::fail("template " + std::string(path) + " has no slot {{" + std::string(slots[i].name) +
                       "}}");
    }
  }
  return out;
}

}  // namespace tavik::generator
