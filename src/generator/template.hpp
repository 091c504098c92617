#pragma once
// The texts `init` writes, kept as real files under src/generator/templates/
// and compiled in at build time (cmake/embed_files.cmake). A template marks
// each place that differs between projects with a named slot, "{{name}}"
// (a name of ASCII letters and digits, starting with a letter); any other
// "{{" is copied as it stands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/error.hpp"

namespace tavik::generator {

// One named slot of a template and its text.
struct Slot {
  std::string_view name;
  std::string_view value;
};

// The bytes of the template file at `path` (relative to
// src/generator/templates/, e.g. "starters/react/main/App.jsx"), or
// std::nullopt for a path that names no template. Defined in the source file
// CMake writes from the templates.
std::optional<std::string_view> embeddedTemplate(std::string_view path);

// The template at `path` with every slot replaced by the value given for its
// name; values are inserted as they are and never searched for slots. Fails
// when no template has that path, when the template has a slot no value is
// given for, or when a value is given for a name the template has no slot of
// (or twice), so a mistyped name never passes silently.
sys::Result<std::string> render(std::string_view path, const std::vector<Slot>& slots = {});

}  // namespace tavik::generator
