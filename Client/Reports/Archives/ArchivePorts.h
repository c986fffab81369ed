#pragma once
// What the archive build and the archive manager ask of the rest of the agent: the
// registration gates, the client certificate, the action site's encryption certificate, the
// options they read, the control manager (stop request, acceleration for a child UI), the
// processor budget and the two logs, all through one port filled at start-up; and the upload
// manager's progress text through another.

#include <string>
#include <string_view>

struct x509_st;
struct evp_pkey_st;

class ArchiveServerPort {
 public:
  virtual ~ArchiveServerPort() = default;

  // The server takes signed client messages, 8-byte archive sizes, encrypted archives.
  virtual bool IsAuthenticationCompatible() const = 0;
  virtual bool IsArchive64Compatible() const = 0;
  virtual bool IsEncryptionCompatible() const = 0;
  // The agent's client certificate and key; null when it holds none. Owned by the port.
  virtual x509_st* AuthenticationCertificate() const = 0;
  virtual evp_pkey_st* AuthenticationKey() const = 0;
  // The first signature digest allowed ("sha256").
  virtual std::string SignatureDigestName() const = 0;
  // The action site's encryption certificate; null when it cannot be loaded. Owned by the port.
  virtual x509_st* LoadEncryptionCertificate() = 0;

  // The report-encryption option: "required", "optional" or anything else for none.
  virtual std::string ReportEncryption() const = 0;
  virtual bool ArchiveAllowUTF8() const = 0;

  virtual bool GetStopRequest() const = 0;
  virtual bool GetAccelerateForUI() const = 0;
  // May sleep while the agent has used its share of the processor.
  virtual void BalanceCpu() = 0;

  virtual void DebugMessage(std::string_view text) = 0;
  virtual void ClientLogLine(std::string_view text) = 0;
};

class ArchiveUploadPort {
 public:
  virtual ~ArchiveUploadPort() = default;
  // The upload manager's progress text: while it uploads a buffered file, that file's name.
  virtual std::string GetUploadProgress() const = 0;
};
