#pragma once
// The answers that `init` collects: the project questions' record.

#include "prompt/answers.hpp"

namespace tavik::generator {

using InitAnswers = prompt::InitAnswers;

}  // namespace tavik::generator
