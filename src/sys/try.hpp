#pragma once
// Early return of failures, for the common "if it failed, hand the failure
// up unchanged" step:
//
//   TAVIK_TRY(writeFile(path, text));          // Status or Result<T>
//   TAVIK_TRY_ASSIGN(auto meta, loadMeta(root));  // declares meta
//
// Both evaluate the expression once. TAVIK_TRY_ASSIGN is several
// statements: give it braces under an if. Where context is added, write the
// check by hand with sys::wrap("prefix", r.error()).

#include <utility>

#include <tl/expected.hpp>

#define TAVIK_TRY_CONCAT_INNER(a, b) a##b
#define TAVIK_TRY_CONCAT(a, b) TAVIK_TRY_CONCAT_INNER(a, b)

#define TAVIK_TRY(expr)                                           \
  do {                                                            \
    if (auto&& tavikTryResult = (expr); !tavikTryResult) {        \
      return ::tl::unexpected(std::move(tavikTryResult).error()); \
    }                                                             \
  } while (false)

// `tmp` is a name and `lhs` a declaration: neither can take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TAVIK_TRY_ASSIGN_IMPL(tmp, lhs, expr)                \
  auto&& tmp = (expr);                                       \
  if (!tmp) return ::tl::unexpected(std::move(tmp).error()); \
  lhs = *std::move(tmp)
// NOLINTEND(bugprone-macro-parentheses)

#define TAVIK_TRY_ASSIGN(lhs, expr) \
  TAVIK_TRY_ASSIGN_IMPL(TAVIK_TRY_CONCAT(tavikTryValue, __LINE__), lhs, expr)
