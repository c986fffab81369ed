#include "Network/Sockets/SocketErrors.h"

#include <cerrno>
#include <string>

#include "Files/FileErrors.h"

namespace {
std::string SocketErrorText(std::int32_t code) {
  // The error number's name and words, not the number alone: the text goes to logs that a
  // person reads far from the machine.
  AutoUString<UTF8> const cause = ErrorNumberText(code);
  return "Socket Error: " + std::string(reinterpret_cast<char const*>(cause.begin()), cause.SizeInUnits());
}
}  // namespace

SocketError::SocketError(std::int32_t code) : ExceptionPL(UTF8Ref(SocketErrorText(code))), m_code(code) {}

int GetLastSocketError() { return errno; }

void ThrowSocketError(int code) {
  switch (code) {
    case EINTR:
    case EINPROGRESS:
      throw SocketBusyError();
    case EMFILE:
      throw SocketFileLimit();
    case EADDRINUSE:
      throw SocketAddrInUse();
    default:
      throw SocketError(code);
  }
}

void ThrowLastSocketError() { ThrowSocketError(GetLastSocketError()); }

long ThrowLastSocketError(long result) {
  if (result == -1) ThrowLastSocketError();
  return result;
}
