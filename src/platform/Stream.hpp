// Where the body of an answer goes as its bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// The destination of a GET's body. The client hands it every byte of the
/// body, in order, as the bytes come off the connection, so that a
/// destination sees the whole body without it ever being held whole.
class TStream {
 public:
  virtual ~TStream() = default;

  /// Takes the next `size` bytes (`size` above 0) of the body. May throw any
  /// exception to abort the body: the request then ends at once, its
  /// connection closed without reading further, and the very exception
  /// leaves the client's Get unchanged. Never called for a HEAD, nor for an
  /// answer that is no success, nor after it has thrown.
  virtual void Write(const char* data, std::size_t size) = 0;

  /// Told, before the first byte, the body's length when the answer
  /// announces one, so that a destination can make room for it once. May
  /// throw as Write may. Does nothing unless a destination has a use for it.
  virtual void Expect(std::uint64_t length) { static_cast<void>(length); }

  /// Told, before the first byte of a GET that asked for the rest of a file
  /// (TIdHTTP::TRange), where the body's bytes belong: at `offset`, the byte
  /// asked for, when the server sent the rest; at 0 when it sent the whole
  /// file instead, so that a destination drops what it held. May throw as
  /// Write may. Does nothing unless a destination resumes.
  virtual void StartAt(std::uint64_t offset) { static_cast<void>(offset); }
};

}  // namespace platform
