#include "Inspectors/Portable/Client/ClientInspectors.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "Files/SystemRoot.h"
#include "Formats/JSON/JSONWriter.h"
#include "Inspectors/Mac/System/OperatingSystemInspectors.h"
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/AuthenticationContext.h"
#include "Inspectors/Portable/Contexts/InspectorCharacterSetContext.h"
#include "Inspectors/Portable/Contexts/InspectorEvaluationManagerContext.h"
#include "Inspectors/Portable/Contexts/InspectorFipsContext.h"
#include "Inspectors/Portable/Contexts/InspectorPluginBlackListContext.h"
#include "Inspectors/Portable/Contexts/InspectorStatusContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Contexts/WakeOnLanContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileVersionInspectors.h"
#include "Inspectors/Portable/Network/CidrSubnetInspectors.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListXML.h"
#include "Strings/LocalEncoding.h"

char const* client::TypeName() { return "client"; }
char const* client_process_owner::TypeName() { return "client process owner"; }
char const* client_cryptography::TypeName() { return "client_cryptography"; }

FileLocation client::GetExecutableLocation() {
  return CurrentInspectorContext<InspectorStorageContext>().GetExecutableLocation();
}

client client_of_world() {
  // Built once, the first time a context can name the executable; a failure is retried.
  static std::mutex mutex;
  static std::optional<client> shared;
  std::lock_guard<std::mutex> const lock(mutex);
  if (!shared) {
    FileLocation const bundle = client::GetExecutableLocation().Parent().Parent().Parent();
    shared.emplace(bundle, false);
  }
  return *shared;
}

namespace {

inspector_string Text(std::string_view text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned>(text.size()));
}

// Text kept as it stands (already in the form the language holds).
inspector_string ExactText(std::string_view text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(begin, begin + text.size()));
}

constexpr std::size_t kMaximumBrandFile = kMaximumPropertyListBytes;

// The preferences file's bytes; nothing when it is missing, a link, not a regular file or too
// large.
std::optional<std::string> ReadPreferencesFile(std::string const& path) {
  int const descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat info {};
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) <= kMaximumBrandFile) {
    std::string bytes;
    char buffer[8192];
    bool failed = false;
    for (;;) {
      ssize_t const count = ::read(descriptor, buffer, sizeof buffer);
      if (count < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      if (count == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
      if (bytes.size() > kMaximumBrandFile) {
        failed = true;
        break;
      }
    }
    if (!failed) result = std::move(bytes);
  }
  ::close(descriptor);
  return result;
}

}  // namespace

std::string ClientBrand() {
  static constexpr char kReservedBrand[] = "Zelnor";
  try {
    std::optional<std::string> const bytes =
        ReadPreferencesFile(SystemRoot::Resolve("/Library/Preferences/com.zelnor.ZLNAgent.plist"));
    if (!bytes) return kReservedBrand;
    AutoCFData const data = MakeCFData(ConstData(*bytes));
    AutoCFDictionary const dictionary = DictionaryCreateFromXMLData(data, kCFPropertyListImmutable);
    AutoCFString const key = MakeCFString("Brand", kCFStringEncodingUTF8);
    CFTypeRef const value = GetDictionaryValue(dictionary, key);
    if (value == nullptr || value->Kind() != CFKind::String) return kReservedBrand;
    return MakeString(static_cast<CFStringRef>(value), kCFStringEncodingUTF8, '?');
  } catch (...) {
    // The phrase never fails: a broken file is the same as none.
    return kReservedBrand;
  }
}

std::string ClientBuildTarget() {
  // The oldest system the build runs on, as the release numbers it (1100, not 11).
  constexpr unsigned kMinimumSystem = 1100;
  return "OSX " + std::to_string(kMinimumSystem) + "." + std::to_string(0) + " x86_64";
}

std::string CutUploadStatus(std::string text) {
  if (text.size() <= kMaximumUploadStatus) return text;
  std::size_t end = kMaximumUploadStatus;
  // Back over continuation bytes to the start of the character that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string ClientName(bool shortName) {
  struct passwd account {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  int const status = ::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &found);
  if (status != 0 || found == nullptr || found->pw_name == nullptr) throw NoSuchObject();
  std::string const login = found->pw_name;
  if (shortName) return login;
  std::string_view gecos = found->pw_gecos ? std::string_view(found->pw_gecos) : std::string_view();
  gecos = gecos.substr(0, gecos.find(','));
  return gecos.empty() ? login : std::string(gecos);
}

// --- machine identifiers and "info" ------------------------------------------------------------

namespace {

uuid ReadFirmwareUuid() {
  std::optional<std::string> const text = MacintoshPlatform::ReadSystemAttribute("/sys/class/dmi/id/product_uuid");
  if (!text) return uuid();
  try {
    return StringAsUuid(ConstData(*text), true);
  } catch (InvalidUUID const&) {
    return uuid();
  }
}

class MachineIdentifiers : public ClientIdentifierSource {
 public:
  ClientIdentifiers Read() const override {
    ClientIdentifiers identifiers;
    identifiers.hardwareSerial =
        MacintoshPlatform::ReadSystemAttribute("/sys/class/dmi/id/product_serial").value_or(std::string());
    identifiers.hardwareUuid = ReadFirmwareUuid();
    try {
      identifiers.osUuid = Uuid_of(OperatingSystem());
    } catch (NoSuchObject const&) {
      // A system without one writes no "osUuid".
    }
    return identifiers;
  }
};

ClientIdentifierSource const* gIdentifierSource = nullptr;
// Filled without a lock: evaluation runs on one thread.
std::string gInfoText;

bool IsZero(uuid const& value) { return value == uuid(); }

// Through the text form and back, in the machine's byte order, as the identifiers are stored.
uuid Normalised(uuid const& value) {
  inspector_string const text = UuidAsString(value);
  return StringAsUuid(text);
}

void AddMember(std::string& json, std::string_view key, std::string_view value) {
  json += json.size() > 1 ? ",\"" : "\"";
  json += key;
  json += "\":\"";
  auto const* begin = reinterpret_cast<unsigned char const*>(value.data());
  AutoUString<UTF8> const escaped = EscapeJSON(UStringRef<UTF8>(begin, begin + value.size()));
  json.append(reinterpret_cast<char const*>(escaped.begin()), escaped.SizeInBytes());
  json += '"';
}

std::string_view View(inspector_string const& text) {
  ConstData const bytes = text.Bytes();
  return std::string_view(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

}  // namespace

ClientIdentifierSource const& MachineClientIdentifiers() {
  static MachineIdentifiers const machine;
  return machine;
}

void SetClientIdentifierSource(ClientIdentifierSource const* source) { gIdentifierSource = source; }

std::string ClientInfo::GetJson() {
  if (!gInfoText.empty()) return gInfoText;
  ClientIdentifierSource const& source = gIdentifierSource ? *gIdentifierSource : MachineClientIdentifiers();
  ClientIdentifiers const identifiers = source.Read();
  uuid const hardware = Normalised(identifiers.hardwareUuid);
  uuid const os = Normalised(identifiers.osUuid);
  std::string json = "{";
  if (!identifiers.hardwareSerial.empty()) AddMember(json, "hardwareSerial", identifiers.hardwareSerial);
  if (!IsZero(hardware)) AddMember(json, "hardwareUuid", View(UuidAsString(hardware, false)));
  if (!IsZero(os)) AddMember(json, "osUuid", View(UuidAsString(os)));
  json += '}';
  gInfoText = json;
  return json;
}

void ClientInfo::Forget() { gInfoText.clear(); }

// --- the version resource ----------------------------------------------------------------------

namespace VersionStringResource {

std::map<std::string, std::string> const versionMap = {
    {"Version", kClientVersionText},
    {"Comments", ""},
    {"CompanyName", "Zelnor"},
    {"FileDescription", "Zelnor ZLNClient Application"},
    {"FileVersion", kClientVersionText},
    {"InternalName", "ZLNClient"},
    {"LegalCopyright", "Copyright Zelnor. All rights reserved."},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "ZLNClient"},
    {"PrivateBuild", ""},
    {"ProductName", "ZLNClient"},
    {"ProductVersion", kClientVersionText},
    {"SpecialBuild", ""},
    {"BuildTarget", ""},
    {"ModuleName", "HostApplication"},
};

}  // namespace VersionStringResource

std::string const& GetResourceProperty(std::string_view key) {
  auto const found = VersionStringResource::versionMap.find(std::string(key));
  if (found == VersionStringResource::versionMap.end()) throw ResourceError();
  return found->second;
}

std::optional<std::string> ClientVersionResourceTable::GetResourceProperty(std::string_view key) const {
  auto const found = VersionStringResource::versionMap.find(std::string(key));
  if (found == VersionStringResource::versionMap.end()) return std::nullopt;
  return found->second;
}

// --- the phrases -------------------------------------------------------------------------------

namespace {

// No value for an empty text.
inspector_string NonEmptyText(std::string const& text) {
  if (text.empty()) throw NoSuchObject();
  return Text(text);
}

moment TimeAboveZero(Instant instant) {
  if (instant.Microseconds() <= 0) throw NoSuchObject();
  return AsMoment(instant);
}

MacintoshPlatform::inspector_version version_of_client(client const& value) {
  return MacintoshPlatform::mac_bundle_version_of_folder(folder(value.Item()));
}

inspector_string brand_of(client const&) { return Text(ClientBrand()); }
inspector_string build_target_of(client const&) { return Text(ClientBuildTarget()); }

moment last_command_time_of(client const&) {
  auto const& context = CurrentInspectorContext<InspectorEvaluationManagerContext>();
  if (!context.lastCommandTime) throw NoSuchObject();
  return TimeAboveZero(context.GetLastCommandTime());
}

moment last_report_time_of(client const&) {
  auto const& context = CurrentInspectorContext<InspectorEvaluationManagerContext>();
  if (!context.lastReportTime) throw NoSuchObject();
  return TimeAboveZero(context.GetLastReportTime());
}

folder data_folder_of(client const&) {
  return folder(CurrentInspectorContext<InspectorStorageContext>().GetZLNDataLocation(), false);
}

folder storage_folder_of(client const&) {
  return folder(CurrentInspectorContext<InspectorStorageContext>().GetStorageLocation(), false);
}

boolean authenticating_of(client const&) {
  return CurrentInspectorContext<AuthenticationContext>().IsAuthenticating();
}

ipv4or6_inspector_address registration_address_of(client const&) {
  IPAddressUnified address;
  if (!CurrentInspectorContext<WakeOnLanContext>().GetAddress(address)) throw NoSuchObject();
  return ipv4or6_inspector_address(address);
}

ipv4or6_inspector_address registration_subnet_address_of(client const&) {
  IPSubnetUnified subnet;
  if (!CurrentInspectorContext<WakeOnLanContext>().GetSubnetAddress(subnet)) throw NoSuchObject();
  return ipv4or6_inspector_address(subnet.Address());
}

inspector_string registration_cidr_address_of(client const&) {
  WakeOnLanContext const& context = CurrentInspectorContext<WakeOnLanContext>();
  IPAddressUnified address;
  IPSubnetUnified subnet;
  if (!context.GetAddress(address) || !context.GetSubnetAddress(subnet)) throw NoSuchObject();
  return IPSubnetInspectorString(address, subnet.Mask(), false);
}

// The buffers hold at most 17 and 68 characters.
inspector_string registration_mac_address_of(client const&) {
  USAsciiStringOfCapacity<17> text;
  if (!CurrentInspectorContext<WakeOnLanContext>().GetMacAddress(text)) throw NoSuchObject();
  return Text(AsStringView(text.Ref()));
}

inspector_string wake_on_lan_subnet_cidr_string() {
  USAsciiStringOfCapacity<68> text;
  if (!CurrentInspectorContext<WakeOnLanContext>().GetCidrString(text)) throw NoSuchObject();
  return Text(AsStringView(text.Ref()));
}

cidr_inspector_subnet wake_on_lan_cidr_subnet() {
  IPSubnetUnified subnet;
  if (!CurrentInspectorContext<WakeOnLanContext>().GetSubnetAddress(subnet)) throw NoSuchObject();
  return cidr_inspector_subnet(subnet);
}

// A character-set name through the table, else the string layer's own name; either way no value
// when empty.
inspector_string CharacterSetName(void (InspectorCharacterSetContext::*get)(std::string&) const,
                                  InspectorCharacterSetContext::NameFunction InspectorCharacterSetContext::*entry,
                                  std::string const& (*fallback)()) {
  std::string name;
  try {
    auto const& context = CurrentInspectorContext<InspectorCharacterSetContext>();
    if (!(context.*entry)) throw NoSuchObject();
    (context.*get)(name);
  } catch (...) {
    name = fallback();
  }
  return NonEmptyText(name);
}

inspector_string vkf_character_set_of(client const&) {
  return CharacterSetName(&InspectorCharacterSetContext::GetContentSetName,
                          &InspectorCharacterSetContext::contentSetName, &GetVKFEncodingName);
}

inspector_string local_character_set_of(client const&) {
  return CharacterSetName(&InspectorCharacterSetContext::GetLocalSetName, &InspectorCharacterSetContext::localSetName,
                          &GetLocalEncodingName);
}

inspector_string report_character_set_of(client const&) {
  std::string name;
  CurrentInspectorContext<InspectorCharacterSetContext>().GetReportSetName(name);
  return NonEmptyText(name);
}

class character_set_iterator {
 public:
  inspector_string First(Of, client const&) {
    m_texts.clear();
    auto const& context = CurrentInspectorContext<InspectorCharacterSetContext>();
    if (context.ianaCharacterSets) context.GetIANACharacterSets(m_texts);
    m_next = m_texts.begin();
    return Deliver();
  }
  inspector_string Next(Of, client const&) { return Deliver(); }

 private:
  inspector_string Deliver() {
    if (m_next == m_texts.end()) throw NoSuchObject();
    return Text(*m_next++);
  }

  std::list<std::string> m_texts;
  std::list<std::string>::const_iterator m_next = m_texts.end();
};

class plugin_iterator {
 public:
  inspector_string First(Of, client const&) {
    m_texts.clear();
    m_at = 0;
    auto const& context = CurrentInspectorContext<InspectorPluginBlackListContext>();
    if (context.blackListedPlugins) context.GetBlackListedPlugins(m_texts);
    return Deliver();
  }
  inspector_string Next(Of, client const&) { return Deliver(); }

 private:
  inspector_string Deliver() {
    if (m_at >= m_texts.size()) throw NoSuchObject();
    return Text(m_texts[m_at++]);
  }

  std::vector<std::string> m_texts;
  std::size_t m_at = 0;
};

inspector_string info_of(client const&) {
  try {
    return ExactText(ClientInfo::GetJson());
  } catch (...) {
    // Unreadable identifiers are no value, asked again next time.
    throw NoSuchObject();
  }
}

client_process_owner process_owner_of(client const&) { return client_process_owner(); }
inspector_string long_name_of(client_process_owner const&) { return Text(ClientName(false)); }
inspector_string short_name_of(client_process_owner const&) { return Text(ClientName(true)); }

client_cryptography client_cryptography_of_world() {
  InspectorFipsData data;
  try {
    CurrentInspectorContext<InspectorFipsContext>().GetFipsData(data);
  } catch (NoInspectorContext const&) {
    // A host without the cryptographic state builds no reports, so there is nothing to tell.
    throw NoSuchObject();
  }
  if (!data.reportEncryptionKnown) throw NoSuchObject();
  return client_cryptography(data.encryptReport, data.desiredEncryptReport, data.reportEncryptionFailureMessage);
}

boolean encrypt_report_of(client_cryptography const& value) { return value.Encrypt(); }
boolean desired_encrypt_report_of(client_cryptography const& value) { return value.Desired(); }
inspector_string encrypt_report_failure_message_of(client_cryptography const& value) {
  return NonEmptyText(value.FailureMessage());
}

inspector_string upload_progress_of(client const&) {
  AutoUString<UTF8> status;
  if (!CurrentInspectorContext<InspectorStatusContext>().GetUploadStatusString(status)) throw NoSuchObject();
  return Text(CutUploadStatus(std::string(AsStringView(status.Ref()))));
}

DerivedType<client, application, NotFingerprintable> const clientType;
Type<client_process_owner, NotFingerprintable> const clientProcessOwnerType;
Type<client_cryptography, NotFingerprintable> const clientCryptographyType;

GlobalProperty<client> const clientOfWorld("client", "clients", client_of_world, nullptr);
Property<client, MacintoshPlatform::inspector_version> const clientVersion("version", "versions", version_of_client,
                                                                          DependsOnlyOnParameters);
Property<client, inspector_string> const clientBrand("brand", "brands", brand_of, nullptr);
Property<client, inspector_string> const clientBuildTarget("build target", "build targets", build_target_of, nullptr);
Property<client, moment> const lastCommandTime("last command time", "last command times", last_command_time_of,
                                               nullptr);
Property<client, moment> const lastReportTime("last report time", "last report times", last_report_time_of, nullptr);
Property<client, folder> const dataFolder("data folder", "data folders", data_folder_of, nullptr);
Property<client, folder> const storageFolder("storage folder", "storage folders", storage_folder_of, nullptr);
Property<client, boolean> const authenticating("authenticating", "authenticatings", authenticating_of, nullptr);
Property<client, ipv4or6_inspector_address> const registrationAddress("registration address", "registration addresses",
                                                                      registration_address_of, nullptr);
Property<client, ipv4or6_inspector_address> const registrationSubnetAddress(
    "registration subnet address", "registration subnet addresses", registration_subnet_address_of, nullptr);
Property<client, inspector_string> const registrationCidrAddress(
    "registration cidr address", "registration cidr addresses", registration_cidr_address_of, nullptr);
Property<client, inspector_string> const registrationMacAddress("registration mac address", "registration mac addresses",
                                                                registration_mac_address_of, nullptr);
IteratedPropertyOfObject<character_set_iterator, inspector_string, client> const characterSets(
    "character set", "character sets", &character_set_iterator::First, &character_set_iterator::Next,
    DependsOnlyOnParameters);
Property<client, inspector_string> const deploymentCharacterSet("deployment character set", "deployment character sets",
                                                                vkf_character_set_of, DependsOnlyOnParameters);
Property<client, inspector_string> const reportCharacterSet("report character set", "report character sets",
                                                            report_character_set_of, DependsOnlyOnParameters);
Property<client, inspector_string> const vkfCharacterSet("vkf character set", "vkf character sets",
                                                         vkf_character_set_of, DependsOnlyOnParameters);
Property<client, inspector_string> const localCharacterSet("local character set", "local character sets",
                                                           local_character_set_of, DependsOnlyOnParameters);
IteratedPropertyOfObject<plugin_iterator, inspector_string, client> const bannedPlugins(
    "banned prefetch plugin", "banned prefetch plugins", &plugin_iterator::First, &plugin_iterator::Next,
    DependsOnlyOnParameters);
Property<client, inspector_string> const info("info", "infos", info_of, nullptr);
Property<client, client_process_owner> const processOwner("process owner", "process owners", process_owner_of,
                                                          nullptr);
Property<client_process_owner, inspector_string> const ownerLongName("long name", "long names", long_name_of, nullptr);
Property<client_process_owner, inspector_string> const ownerShortName("short name", "short names", short_name_of,
                                                                      nullptr);
Property<client_process_owner, inspector_string> const ownerName("name", "names", long_name_of, nullptr);
Cast<client_process_owner, inspector_string> const ownerAsString("string", long_name_of, nullptr);
GlobalProperty<client_cryptography> const clientCryptography("client cryptography", "client cryptographies",
                                                             client_cryptography_of_world, nullptr);
Property<client_cryptography, boolean> const encryptReport("encrypt report", "encrypt reports", encrypt_report_of,
                                                           nullptr);
Property<client_cryptography, boolean> const desiredEncryptReport("desired encrypt report", "desired encrypt reports",
                                                                  desired_encrypt_report_of, nullptr);
Property<client_cryptography, inspector_string> const encryptReportFailureMessage(
    "encrypt report failure message", "encrypt report failure messages", encrypt_report_failure_message_of, nullptr);
Property<client, inspector_string> const uploadProgress("upload progress", "upload progresses", upload_progress_of,
                                                        nullptr);
GlobalProperty<inspector_string> const wakeOnLanCidrString("wake on lan subnet cidr string",
                                                           "wake on lan subnet cidr strings",
                                                           wake_on_lan_subnet_cidr_string, nullptr);
GlobalProperty<cidr_inspector_subnet> const wakeOnLanCidrSubnet("wake on lan cidr subnet", "wake on lan cidr subnets",
                                                                wake_on_lan_cidr_subnet, nullptr);

}  // namespace
