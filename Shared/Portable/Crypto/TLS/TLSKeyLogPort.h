#pragma once
// The switch of the TLS key log as the TLS contexts see it. Whoever reads a connection's secrets
// can decrypt a capture of it, so a context hands its secrets on only while an installed key
// log says it is on; the agent's secrets dump installs itself when start-up configures its file
// (`SetSSLSecretOutputFile`). With none installed, no context logs keys.

struct ssl_st;

class TLSKeyLogPort {
 public:
  virtual ~TLSKeyLogPort() = default;
  // Asked when a server context is built: true makes its connections hand every key-log line
  // to WriteLine.
  virtual bool IsEnabled() const = 0;
  // One key-log line of a connection, without its line feed. OpenSSL calls it: never throws.
  virtual void WriteLine(ssl_st const* ssl, char const* line) noexcept = 0;
};

// Installs the key log (not owned; it must outlive every context built while it is installed);
// null removes it.
void InstallTLSKeyLogPort(TLSKeyLogPort* port);
TLSKeyLogPort* InstalledTLSKeyLogPort();
