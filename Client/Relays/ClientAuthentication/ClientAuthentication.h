#pragma once
// The agent's TLS client identity: its RSA key and certificate request, the key-storage files
// that hold the key, the request and the issued certificates, the process-wide copy of the
// accepted key and certificates, the test that stored certificates belong to this computer and
// its key, and the trust store that relays' and the agent's own certificates are verified
// against (the signers of the agent's own action-site masthead, not a system store). Every
// holder of the credentials gets its own deep copy (ClientAuthenticationCredentials).
//
// The held state is the main thread's: the operations that touch it stop the process when
// called from another thread (RequireMainThread). The private key never reaches a log line.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Client/Relays/ClientAuthentication/ComputerId/ComputerIdName.h"
#include "Core/ExceptionPL.h"
#include "Core/Time.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Contexts/AuthenticationContext.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"

// The stored certificate names no computer id, or another one than the agent's.
class IncorrectComputerId : public ExceptionPL {
 public:
  IncorrectComputerId() : ExceptionPL("The stored client certificate does not name this computer's id") {}
};
// The stored key does not belong to the stored certificate.
class IncorrectPrivateKey : public ExceptionPL {
 public:
  IncorrectPrivateKey() : ExceptionPL("The stored client key does not belong to the stored client certificate") {}
};
// The key's PEM text could not be taken from memory.
class PrivateKeyWriteError : public ExceptionPL {
 public:
  PrivateKeyWriteError() : ExceptionPL("The client key could not be written out as PEM text") {}
};

// The relay's reply to a certificate exchange is missing a part, or its certificate names
// another computer; the text starts with the type's name, which callers show.
class CertVerifyError : public ExceptionPL {
 public:
  explicit CertVerifyError(std::string const& cause) : ExceptionPL("CertVerifyError: " + cause) {}
};

// The fixed file names of the key-storage folder.
namespace KeyStorageFiles {
inline constexpr char kKey[] = "__ClientKey.pvk";
inline constexpr char kRequest[] = "__ClientCertRequest.req";
inline constexpr char kCertificate[] = "__ClientCertificate.crt";
inline constexpr char kCACertificate[] = "__ClientCACertificate.crt";
inline constexpr char kCustomRoot[] = "__ClientCustomRootCertificate.crt";
inline constexpr char kToken[] = "__ClientToken";
inline constexpr char kCertificateLegacy[] = "__ClientCertLegacy.crt";
inline constexpr char kCACertificateLegacy[] = "__ClientCACertLegacy.crt";
inline constexpr char kCustomRootLegacy[] = "__ClientCustomRootCertificateLegacy.crt";
inline constexpr char kResponse[] = "__certResponse.tmp";
}  // namespace KeyStorageFiles

// The key-storage folder made when missing, private to its owner (0700): an existing one gets
// that mode again; a link or a non-folder in its place is refused (FileIOError).
void PrepareKeyStorageFolder(FileLocation const& folder);
// Replaces "{folder}/{name}" with the bytes: "{name}.tmp" is created new (never through a link;
// a stale one is removed first) with mode 0600, written, synced and renamed over the name.
// Throws FileIOError.
void WriteKeyStorageFile(FileLocation const& folder, std::string_view name, std::string_view bytes);
// A file's staging name in the key-storage folder: "{name}.tmp".
std::string KeyStorageStagingName(std::string_view name);
// The name the agent's certificate carries for this machine: its host name, else its computer
// name (ComputerName).
std::string CertificateMachineName();

class ClientCertificateRequest {
 public:
  // A new RSA key of 2048 bits. Throws CreatePrivateKeyFailed.
  void CreateKey();
  // The key as unencrypted PKCS#8 PEM into a new 0600 file put in place of the location.
  // Throws PrivateKeyWriteError, WritePrivateKeyFailed, the file errors.
  void WriteKey(FileLocation const& location) const;
  // Subject "name = ComputerID:{id}", version 1, signed with SHA-256 by the key; a DNS
  // subjectAltName of the host name (else the computer name) unless both are empty.
  void CreateRequest(std::uint64_t computerId);
  // With the machine's names given (ComputerName's host name and computer name).
  void CreateRequest(std::uint64_t computerId, std::string_view hostName, std::string_view computerName);
  // The request's PEM block.
  void WriteRequest(std::string& text) const;

  evp_pkey_st* Key() const { return m_key.Get(); }
  X509_req_st* Request() const { return m_request.Get(); }

 private:
  AutoEVP_PKEY m_key;
  AutoX509_REQ m_request;
};

class AuthenticationHandler;
class URL;

class ClientAuthentication {
 public:
  // The kind of a certificate exchange: which relay paths it asks.
  enum Request : int { Automatic = 0, Manual = 1, Token = 2 };
  static constexpr char beginCertMarker[] = "-----BEGIN CERTIFICATE-----";
  static constexpr char endCertMarker[] = "-----END CERTIFICATE-----";
  static constexpr char beginIdentifierMarker[] = "-----BEGIN IDENTIFIER-----";
  static constexpr char endIdentifierMarker[] = "-----END IDENTIFIER-----";
  static constexpr char lineBreak[] = "\r\n";
  // The most of a relay's reply that is read, and of its text that an error message keeps.
  static constexpr std::uint64_t kReplyLimit = 1 << 20;
  static constexpr std::size_t kErrorTextLimit = 4096;

  // ---- Exchanges with the relay (main thread only; a stop request ends the transfer).
  // The key exchange: a new key and request posted to the relay, the answer verified and put in
  // place. The unnamed bool has no effect.
  static bool GetAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                           FileLocation const& keyStorage, AuthenticationHandler& auth, Request kind,
                                           bool renew, bool, URL const& relayUrl, std::string& errorMessage);
  // The command-line form: each proxy of the relay's list in turn, kind Manual.
  static bool GetAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                           FileLocation const& keyStorage, URL const& relayUrl,
                                           std::string const& user, std::string const& password,
                                           std::string& errorMessage);
  // The certificate update: a fresh certificate for the held key. The unnamed bool has no effect.
  static bool UpdateAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                              FileLocation const& keyStorage, AuthenticationHandler& auth,
                                              Request kind, bool, URL const& relayUrl, std::string& errorMessage,
                                              bool skipNotification);
  static bool UpdateAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                              FileLocation const& keyStorage, URL const& relayUrl,
                                              std::string const& user, std::string const& password,
                                              std::string& errorMessage);
  // Splits the reply file, stages and verifies its certificates, puts the set in place and
  // loads it. Never throws: a failure gives false with its text in the error message (when that
  // is empty) and, unless keepCertificateOnFailure, removes the stored client certificate.
  static bool ExtractAndVerifyCertificates(std::uint64_t& computerId, FileLocation const& keyStorage,
                                           FileLocation const& masthead, std::string& errorMessage,
                                           bool keyExchange, bool keepCertificateOnFailure);
  // The relay's reply text as an error message keeps it: at most kErrorTextLimit bytes (cut at
  // a character boundary), each CR and LF a space.
  static std::string ErrorTextOfReply(std::string_view reply);

  // (key, certificate, CA certificate, custom root or null): what a successful test hands on.
  using Setter = std::function<void(evp_pkey_st*, x509_st*, x509_st*, x509_st*)>;

  static ClientAuthenticationCredentials GetClientAuthenticationCredentials();
  static bool HaveAuthenticationCertificate();
  // A copy; an empty certificate object when there is none, never null.
  static AutoX509 GetAuthenticationCertificate();
  // These never throw.
  static TimeInterval ClientCertValidityPeriod();
  static Instant ClientCertNotAfter();
  static std::string ClientCertDns();
  static bool HasZLNCustomCertificateAuthorityExtension();

  static bool ConfigurationChanged(bool reset);
  static bool GetSetClientUsingAuthentication(bool const* value = nullptr);
  static void SetClientKeyAndCert(evp_pkey_st* key, x509_st* certificate, x509_st* caCertificate,
                                  x509_st* rootCertificate);
  // Frees the held objects and deletes the stored key and certificates (the request, the token
  // and the staging files stay).
  static void ResetClientAuthentication(FileLocation const& keyStorage);

  // Throws IncorrectComputerId, IncorrectPrivateKey, the reading and verification failures;
  // only with a setter does anything held change, and only after every check passed.
  static void TestAndSetClientAuthentication(std::uint64_t& computerId, FileLocation const& masthead,
                                             FileLocation const& keyStorage, Setter setter);
  static void SetupForClientAuthentication(std::uint64_t& computerId, FileLocation const& masthead,
                                           FileLocation const& keyStorage);
  static bool TestClientAuthentication(std::uint64_t& computerId, FileLocation const& masthead,
                                       FileLocation const& keyStorage);
  // The stop test of the certificate exchanges: the control manager's stop request.
  static bool GetStop();

  // The trust store. The one-argument forms take the custom root from
  // OptionsManager::KeyStorageLocation().
  static AutoX509_STORE MakeTrustedCertificates(FileLocation const& masthead);
  static AutoX509_STORE MakeTrustedCertificates(FileLocation const& masthead, FileLocation const& keyStorage);
  static bool PrepareTrustedCerts(FileLocation const& masthead);
  static bool PrepareTrustedCerts(FileLocation const& masthead, FileLocation const& keyStorage);
  // Never throws; an empty store on failure.
  static AutoX509_STORE PrepareRootedTrustedCertsByNID(FileLocation const& masthead, int digestNID);
  static bool SetCustomTrustedCertificatesLocation(std::string const& path);
  static FileLocation CustomTrustedCertificatesLocation();
  // Never throws. The argument-less form reads the agent's key storage and action masthead.
  static bool ReadyForShaNextClientCert();
  static bool ReadyForShaNextClientCert(FileLocation const& keyStorage, FileLocation const& masthead);
  // The held trust store (borrowed; null when there is none).
  static x509_store_st* TrustedCertificates();

 private:
  static void HoldTrustStore(AutoX509_STORE store);
  static bool HoldsCertificate();
  static bool ReadyForShaNext(FileLocation const& keyStorage, FileLocation const& masthead);
};

// The inspectors' view of the agent's client authentication.
class ClientAuthenticationContext : public AuthenticationContext {
 public:
  bool IsAuthenticating() const override;
  bool HasCertificate() const override;
  void GetAuthenticationCertificate(InspectorCertificateData& data) const override;
};
