#pragma once
// The failures of socket operations. Callers tell the interrupted or still-busy call, the full
// descriptor table and the address already taken apart from every other failure, which they
// only report; SocketError keeps the system's error number for that report.

#include <cstdint>

#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"

// "Socket Error: " followed by the name and the description of the error number.
class SocketError : public ExceptionPL {
 public:
  explicit SocketError(std::int32_t code);
  std::int32_t Code() const { return m_code; }

 private:
  std::int32_t m_code;
};

// The call was interrupted, or a non-blocking operation is still under way.
class SocketBusyError : public DebuggableException {};
// The process has no descriptor left.
class SocketFileLimit : public DebuggableException {};
// Another socket holds the address; a listener that retries expects it, so it is not dumped.
class SocketAddrInUse : public NonDumpableDebuggableException {};
// The peer ended the session.
class SocketClosedError : public DebuggableException {};

// The calling thread's errno.
int GetLastSocketError();
// Throws the exception that fits the error number: SocketBusyError for EINTR and EINPROGRESS,
// SocketFileLimit for EMFILE, SocketAddrInUse for EADDRINUSE, SocketError for any other.
[[noreturn]] void ThrowSocketError(int code);
// For the calling thread's errno.
[[noreturn]] void ThrowLastSocketError();
// Throws for errno only when a system call's result is -1; otherwise returns the result.
long ThrowLastSocketError(long result);
