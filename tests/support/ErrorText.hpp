// The message of the error an action throws, for tests that compare the
// exact texts a person would see.
#pragma once

#include <string>

namespace test_support {

/// Runs `action`; the what() text of the `Error` it throws, or "no error"
/// when it returns. Any other exception passes on.
template <typename Error, typename Action>
std::string ErrorTextOf(Action action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace test_support
