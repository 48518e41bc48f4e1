#pragma once

#include <string>
#include <vector>

#include "base/error.h"

// The words the user reads: every error, summary and outcome that the engines hand up as codes,
// entries and numbers is said here, for the command line and the window alike.
namespace kelvo::words {

// The error in a Chinese sentence, with its paths and the cause it wraps where its words say it.
std::string say(const base::Error& err);

// Each of `errs` said, in their order (a run's failures, its notes).
std::vector<std::string> sayAll(const std::vector<base::Error>& errs);

// The reason that `err` (an errno value) gives, in Chinese for the common causes; the system's own
// text for the rare rest.
std::string errnoText(int err);

// "无法打开": what a failed operation was doing, in the user's words.
const char* opWords(base::Op op);

}  // namespace kelvo::words
