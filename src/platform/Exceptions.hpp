// The errors that the file layer raises and that nothing in the update chain
// catches: they end the click handler and are shown in the error box, with
// exactly these texts. Their messages are UTF-8 (see SystemText.hpp): the
// paths they name, bytes of the system's code page, are converted here.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/SystemText.hpp"

namespace platform {

/// A buffer could not be saved as a file.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The file could not be opened for writing. Message:
/// `Cannot create file "<full path>". <the system's message for the error>`.
class EFCreateError : public EStreamError {
 public:
  /// `path` in the system's code page; `reason` as SystemErrorMessage gives it.
  EFCreateError(const std::string& path, const std::string& reason)
      : EStreamError("Cannot create file \"" + Utf8FromSystemText(path) + "\". " + reason) {}
};

/// Fewer bytes were written than the buffer holds. Message: "Stream write error".
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};

/// A profile value could not be written. Message: "Unable to write to <full path>".
class EIniFileException : public std::runtime_error {
 public:
  /// `path` in the system's code page.
  explicit EIniFileException(const std::string& path)
      : std::runtime_error("Unable to write to " + Utf8FromSystemText(path)) {}
};

/// The system's message for one of its own error numbers, in UTF-8, as the
/// error texts quote it: in English where the system has it so, trailing
/// blanks, control characters and periods removed. Empty when the system
/// has no message for the number.
std::string SystemErrorMessage(int error_number);

/// The EFCreateError for the file `path` (a full path) that could not be
/// made or replaced for the system's error `error_number` (as for
/// SystemErrorMessage). Never fails beyond std::bad_alloc.
inline EFCreateError CannotCreate(const std::string& path, int error_number) {
  return EFCreateError(path, SystemErrorMessage(error_number));
}

}  // namespace platform
