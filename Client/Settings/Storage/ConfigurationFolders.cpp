#include "Client/Settings/Storage/ConfigurationFolders.h"

#include <string_view>

#include "Files/FileName.h"
#include "Files/ReservedNames.h"
#include "Platform/ConfigurationKeys.h"

namespace {

constexpr std::string_view kClientSection = "ZaravozureDazuza";
constexpr std::string_view kServerSection = "Zudazedazi Zozavi";
constexpr std::string_view kGlobalOptions = "GlobalOptions";

// The configuration string, or the empty text when it is missing.
std::string ReadFolderString(std::string_view section, std::string_view subsection, std::string_view name) {
  std::string const rest = subsection.empty() ? std::string(name) : std::string(subsection) + "\\" + std::string(name);
  CopiedUString<UTF8> value;
  MacintoshPlatform::ReadString(kConfigurationMachine, UTF8Ref(section), UTF8Ref(rest), UTF8Ref(name), value);
  return std::string(AsStringView(value.Ref()));
}

FileLocation RequiredFolder(std::string_view section, std::string_view subsection, std::string_view name) {
  std::string const value = ReadFolderString(section, subsection, name);
  if (value.empty()) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal joined
    // before a temporary string.
    std::string setting(1, '\\');
    setting += section;
    if (!subsection.empty()) {
      setting += '\\';
      setting += subsection;
    }
    setting += '\\';
    setting += name;
    throw MissingRegistrySetting(UTF8Ref("Missing configuration setting " + GetZelnorKeyPath() + setting));
  }
  return FileLocation(UTF8Ref(value));
}

FileLocation FolderOrDerived(std::string_view name, std::string_view derivedName) {
  std::string const value = ReadFolderString(kServerSection, kGlobalOptions, name);
  if (!value.empty()) return FileLocation(UTF8Ref(value));
  return StorageDirectory().Child(FileName(UTF8Ref(derivedName)));
}

FileLocation In(FileLocation const& folder, UStringRef<UTF8> const& name) { return folder.Child(FileName(name)); }

// A key-storage file, or the empty location while the client's storage string is missing.
FileLocation KeyStorageFile(UStringRef<UTF8> const& name) {
  if (ReadFolderString(kClientSection, kGlobalOptions, "StoragePath").empty()) return FileLocation();
  return In(ClientKeyStorageDirectory(), name);
}

}  // namespace

std::string GetZelnorKeyPath() { return "Software\\Zelnor"; }

FileLocation ClientStorageDirectory() { return RequiredFolder(kClientSection, kGlobalOptions, "StoragePath"); }
FileLocation ClientInstallDirectory() { return RequiredFolder(kClientSection, "", "ZaravozureDazuzaFolder"); }
FileLocation ServerInstallDirectory() { return RequiredFolder(kServerSection, "", "EnterpriseServerFolder"); }
FileLocation StorageDirectory() { return RequiredFolder(kServerSection, kGlobalOptions, "StoragePath"); }
FileLocation MirrorServerDirectory() { return FolderOrDerived("MirrorServerDirectory", "Mirror Server"); }
FileLocation TrustedDownloadCertsDirectory() {
  return FolderOrDerived("TrustedDownloadCertsDirectory", "TrustedDownloadCerts");
}

FileLocation ClientKeyStorageDirectory() { return In(ClientStorageDirectory(), cRESERVED_CLIENT_KEYSTORAGE_DIR); }
FileLocation ServerReferenceDirectory() { return In(ServerInstallDirectory(), cRESERVED_DIRECTORY_UIREFERENCE); }
FileLocation RelayOldClientKeyLocation() { return In(StorageDirectory(), UTF8Ref("OriginalClientCerts")); }
FileLocation OldClientKeyLocation() { return In(RelayOldClientKeyLocation(), cRESERVED_CLIENT_KEYSTORAGE_KEY); }
FileLocation OldClientCertificateLocation() {
  return In(RelayOldClientKeyLocation(), cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);
}
FileLocation OldClientCACertificateLocation() {
  return In(RelayOldClientKeyLocation(), cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE);
}

FileLocation ClientCertificateLocation() { return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE); }
FileLocation ClientCACertificateLocation() {
  return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE);
}
FileLocation ClientCertificateLegacyLocation() {
  return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY);
}
FileLocation ClientCACertificateLegacyLocation() {
  return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY);
}
FileLocation ClientKeyLocation() { return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_KEY); }
FileLocation ClientRootCertificateLocation() {
  return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE);
}
FileLocation ClientRootCertificateLegacyLocation() {
  return KeyStorageFile(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE_LEGACY);
}
