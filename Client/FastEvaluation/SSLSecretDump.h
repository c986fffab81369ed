#pragma once
// Writing the TLS secrets of the agent's connections to a file, so that a person debugging the
// agent can decrypt a capture of its traffic. Anyone who can read that file can decrypt every
// connection made while it is written, so it is off unless the local HTTP server's
// configuration names a file; the file is then created new, readable by its owner alone, never
// through a symbolic link, and the "critical" log says that secrets are being written.
//
// SetSSLSecretOutputFile installs the dump as the TLS contexts' key log (TLSKeyLogPort.h): a
// context built while the dump is on hands its connections' key-log lines to
// SslCtxKeyLogCallback. The HTTP server calls SetSSLSecretOutputFile again at every
// reload of its configuration: the same path keeps the open file, an empty path changes
// nothing, another path opens a new file, and a reload never turns logging off.

#include <cstdint>

#include "Files/FileLocation.h"

struct ssl_st;

// The largest part of one secret line that is written; a line feed follows it.
inline constexpr std::size_t kSSLSecretLineLimit = 511;

// With an empty location: nothing. With the path of the file already configured: the file stays
// open and the limit becomes `maxLength`. Otherwise creates the file (with its missing parent
// folders; mode 0600; it must not exist yet, and a link at the location is refused) and moves
// the key log to it, closing the earlier file; when that fails, the failure goes to the
// "critical" log and the earlier file, if any, goes on. `maxLength` is the length at which the
// file is closed (0: never). Never throws.
void SetSSLSecretOutputFile(FileLocation const& location, std::uint64_t maxLength);
// Stops the dump and closes the file (process end, tests).
void ClearSSLSecretOutputFile();

// True once a secrets file has been opened, until ClearSSLSecretOutputFile.
bool IsSSLSecretDumpEnabled();

// OpenSSL's key-log callback: appends the line's first 511 bytes and a line feed to the file in
// one write. A line that starts at or past the limit is dropped; the line that reaches the limit
// is written whole and then the file is closed for good, with one line in the "critical" log,
// as after a failed write. Never throws.
extern "C" void SslCtxKeyLogCallback(ssl_st const* ssl, char const* line) noexcept;
