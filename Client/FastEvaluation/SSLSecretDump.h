#pragma once
// Writing the TLS secrets of the agent's connections to a file, so that a person debugging the
// agent can decrypt a capture of its traffic. Anyone who can read that file can decrypt every
// connection made while it is written, so it is off unless start-up configures a file
// explicitly; the file is then created new, readable by its owner alone, never through a
// symbolic link, and the log says loudly that secrets are being written.
//
// SetSSLSecretOutputFile installs the dump as the TLS contexts' key log (TLSKeyLogPort.h): a
// context built while the dump is on hands its connections' key-log lines to
// SslCtxKeyLogCallback.

#include <cstdint>

#include "Files/FileLocation.h"

struct ssl_st;

// The default cap on the bytes written to one secrets file.
inline constexpr std::uint64_t kDefaultSSLSecretOutputLimit = 64 * 1024 * 1024;

// Creates the file (mode 0600; it must not exist yet, and a symbolic link at the location is
// refused) and starts appending key-log lines to it, at most `maxLength` bytes in all (0: no
// cap). A file configured before is closed first, also when the new one cannot be created.
// Writes a warning to the "error" log. Failures to create the file throw the file errors of the
// file layer and leave the dump disabled.
void SetSSLSecretOutputFile(FileLocation const& location,
                            std::uint64_t maxLength = kDefaultSSLSecretOutputLimit);
// Stops the dump and closes the file.
void ClearSSLSecretOutputFile();

// True while a secrets file is configured.
bool IsSSLSecretDumpEnabled();

// OpenSSL's key-log callback: appends the line and a line feed to the configured file, unless
// that would pass the cap; does nothing while the dump is disabled. Never throws.
extern "C" void SslCtxKeyLogCallback(ssl_st const* ssl, char const* line) noexcept;
