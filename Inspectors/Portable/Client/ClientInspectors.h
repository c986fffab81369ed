#pragma once
// "client": the agent itself as content sees it (its bundle, version, brand, folders,
// character sets, registration address, process owner, report encryption and upload
// progress), with the small types hanging off it, and the agent's own version-resource table
// that the module phrases read.
//
// Every phrase that needs agent state asks the context current on the evaluating thread for one
// interface and fails with NoInspectorContext where the host lacks it, so in the query tool
// most phrases here have no value while the client object, its version, brand, build target,
// folders, info and process owner do.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"
#include "Inspectors/Portable/Modules/ModuleInspectors.h"

// The agent's application bundle; every "application" phrase applies to it.
class client : public application {
 public:
  using application::application;
  // "client".
  static char const* TypeName();
  // The agent's executable, as the current context's storage table names it.
  static FileLocation GetExecutableLocation();
};

// A copy of the process-wide client object, made on first use from the executable's location:
// its third parent (the executable, "MacOS", "Contents", the bundle).
client client_of_world();

// The user the agent runs as.
class client_process_owner {
 public:
  // "client process owner".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// The owner's names from the user database: the short name is the login name, the long name the
// first field of the account's comment field, else the login name. NoSuchObject when the
// account cannot be found.
std::string ClientName(bool shortName);

// The report-encryption state of the last report built.
class client_cryptography {
 public:
  client_cryptography(bool encrypt, bool desired, std::string failureMessage)
      : m_encrypt(encrypt), m_desired(desired), m_failureMessage(std::move(failureMessage)) {}

  bool Encrypt() const { return m_encrypt; }
  bool Desired() const { return m_desired; }
  std::string const& FailureMessage() const { return m_failureMessage; }

  // "client_cryptography".
  static char const* TypeName();

 private:
  bool m_encrypt;
  bool m_desired;
  std::string m_failureMessage;
};

// The machine identifiers behind "info". A source throws when it cannot read them; the phrase
// then has no value and asks again next time.
struct ClientIdentifiers {
  // Empty when the machine has none.
  std::string hardwareSerial;
  // All zero when the machine has none.
  uuid hardwareUuid;
  uuid osUuid;
};

class ClientIdentifierSource {
 public:
  ClientIdentifierSource() = default;
  ClientIdentifierSource(ClientIdentifierSource const&) = delete;
  ClientIdentifierSource& operator=(ClientIdentifierSource const&) = delete;
  virtual ~ClientIdentifierSource() = default;

  virtual ClientIdentifiers Read() const = 0;
};

// The machine's own: the firmware's serial number and UUID ("/sys/class/dmi/id", readable by
// root alone) and the operating system's UUID.
ClientIdentifierSource const& MachineClientIdentifiers();
// Not owned; null restores the machine's own. For tests.
void SetClientIdentifierSource(ClientIdentifierSource const* source);

struct ClientInfo {
  // The JSON object of "info", built once and kept: "hardwareSerial" when not empty,
  // "hardwareUuid" (written as its byte form) and "osUuid" when not all zero, in that order.
  // Whatever the source throws passes through and nothing is kept.
  static std::string GetJson();
  // Drops the kept text. For tests.
  static void Forget();
};

// The "Brand" string of the agent's preferences file under the system root, else "Zelnor".
std::string ClientBrand();
// "OSX 1100.0 x86_64".
std::string ClientBuildTarget();

// The upload status as "upload progress" gives it: at most kMaximumUploadStatus bytes, cut at
// the last character boundary at or below that, so that the text stays valid UTF-8.
inline constexpr std::size_t kMaximumUploadStatus = 512;
std::string CutUploadStatus(std::string text);

namespace VersionStringResource {
// The 15 entries of the agent's version resource.
extern std::map<std::string, std::string> const versionMap;
}  // namespace VersionStringResource

class ResourceError : public DebuggableException {};

// The value of a key of the version-resource table; ResourceError for a key outside it.
std::string const& GetResourceProperty(std::string_view key);

// The table above as the module attributes read it. RegisterClientSelfInspectors installs it, so
// every program that keeps the agent's phrases answers them from the agent's own resource.
class ClientVersionResourceTable : public VersionResourceTable {
 public:
  std::optional<std::string> GetResourceProperty(std::string_view key) const override;
};

// The agent's version text.
inline constexpr char kClientVersionText[] = "1.0.0.0";
