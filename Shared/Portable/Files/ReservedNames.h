#pragma once
// The fixed names of the agent's storage folder, its program bundle and each site's folder, and
// the classification of files by extension.
//
// A name that begins with the marker "__" belongs to the agent and is never taken as content,
// unless it begins with the exception prefix "__ok" (both tests ignore letter case).
//
// The constants are views of text inside the program, made at compile time, so they hold their
// values before any code runs, static initialisers of other files included.

#include <cstddef>
#include <cstdint>

#include "Core/StringFamily/UStringRef.h"

namespace zln_detail {
// The text of a reserved name as a template argument, so that the name lives in one object of
// static storage whose address is a constant.
template <std::size_t N>
struct ReservedText {
  unsigned char units[N];
  constexpr ReservedText(char const (&text)[N]) : units{} {  // NOLINT: made from literals
    for (std::size_t i = 0; i < N; ++i) units[i] = static_cast<unsigned char>(text[i]);
  }
};
template <ReservedText T>
constexpr UStringRef<UTF8> ReservedName() {
  return UStringRef<UTF8>(T.units, T.units + sizeof(T.units) - 1);
}
}  // namespace zln_detail

#define ZLN_RESERVED_NAME(name, text) \
  inline constexpr UStringRef<UTF8> name = zln_detail::ReservedName<text>();

// Programs, libraries and bundles.
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_MODULE_STAGE, "__Stage")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_INSPECT, "Inspectors")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_NEW_INSPECT, "NewInspectors")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_ENGINE, "Evaluator.dylib")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_LIB, "ZLNLib")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_MXTLIB, "MXTLib")
ZLN_RESERVED_NAME(cRESERVED_AGENT_NAME, "ZLN Agent")
ZLN_RESERVED_NAME(cRESERVED_COMPANY_NAME, "Zelnor")
ZLN_RESERVED_NAME(cRESERVED_FILE_NAME_CONTENTS, "Contents")
ZLN_RESERVED_NAME(cRESERVED_FILE_NAME_MACOS, "MacOS")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_APP_PACKAGE, ".app")

// User interface programs and their files.
ZLN_RESERVED_NAME(cRESERVED_FILENAME_UIAPP, "ZLNClientUI")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_UITRIGGERAPP, "Wakerly")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_UIREFERENCE, "Reference")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_UISUPPORT, "__UISupport")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_UICACHE, "__UICache")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_UISESSION, "__UISession")
ZLN_RESERVED_NAME(cRESERVED_UIIMAGE_FILENAME, "_clientui.icns")

// Mastheads. The backup keeps the masthead's name with ".bak1024" behind it.
ZLN_RESERVED_NAME(cRESERVED_FILENAME_DEPLOY_MASTHEAD, "actionsite.avkm")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_ACTION_MASTHEAD, "actionsite.avkm")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_ACTION_MASTHEAD_BACKUP, "actionsite.avkm.bak1024")

// Client key storage.
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_DIR, "KeyStorage")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_KEY, "__ClientKey.pvk")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CERT_REQUEST, "__ClientCertRequest.req")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE, "__ClientCertificate.crt")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE, "__ClientCACertificate.crt")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE_LEGACY, "__ClientCertLegacy.crt")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE_LEGACY, "__ClientCACertLegacy.crt")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE,
                  "__ClientCustomRootCertificate.crt")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE_LEGACY,
                  "__ClientCustomRootCertificateLegacy.crt")
ZLN_RESERVED_NAME(cRESERVED_CLIENT_KEYSTORAGE_TOKEN, "__ClientToken")

// Folders and files of the storage layout.
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_DATA, "__ZLNData")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_GLOBAL, "__Global")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_GLOBAL_OPTIONS, "Options")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_REPORT, "__report")
ZLN_RESERVED_NAME(cRESERVED_FAST_EVAL_FILENAME_REPORT, "__fasteval_report")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_ENCRYPTED_REPORT, "__encrypted_report")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_FULL_REPORT_NEEDED, "__fullReportNeeded")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_REPORT_SEQUENCE_DATA, "ReportSequenceData")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_TEMPORARY_BITMAP, "addsite.bmp")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_RELAYLIST, "Relays.dat")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_RELAYCHAIN, "RelayChain")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_REVOCATIONSTORE, "__revocations")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_REVOCATIONLIST, "Revocations.crl")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_REVOCATIONDAT, "Revocations.dat")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_COMPUTERS_REVOCATIONSLIST, "ComputersRevoked.crl")
ZLN_RESERVED_NAME(cRESERVED_CERTIFICATES_FILENAME, "CertStore.dat")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_LOGGING, "Logs")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_ACTIONHISTORY, "ActionHistory.db")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_POWERHISTORY, "PowerHistory.db")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_USERSETTINGS, "UserSettings.db")
ZLN_RESERVED_NAME(cRESERVED_USAGE_DIRECTORY_STATISTICS, "UsageData")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_DOWNLOAD, "__Download")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_DEBUGDOWNLOAD, "__DebugDownload")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_CACHE, "__Cache")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_PEERCACHE, "__PeerCache")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_PLUGINS, "__Plugins")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_COMPLIANCE_DOCS, "__Compliance")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_LOCAL, "__Local")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_NOTATIONS, "Tmp")
ZLN_RESERVED_NAME(cRESERVED_DIRECTORY_GATHERING, "Get")
ZLN_RESERVED_NAME(cRESERVED_TECH_SUPPRT_SITE_NAME, "Zelnor")

// Site files. The two masthead names differ only in case.
ZLN_RESERVED_NAME(cRESERVED_SITE_FILELIST, "FileList")
ZLN_RESERVED_NAME(cRESERVED_SITE_FILELIST_NEW, "FileLNew")
ZLN_RESERVED_NAME(cRESERVED_SITE_MASTHEAD, "Masthead")
ZLN_RESERVED_NAME(cRESERVED_SITE_ALTERNATE_MASTHEAD, "masthead")
ZLN_RESERVED_NAME(cRESERVED_SITE_DELETED_STORE, "Deleted")
ZLN_RESERVED_NAME(cRESERVED_SITE_SITEDATA, "SiteData")
ZLN_RESERVED_NAME(cRESERVED_SITE_SITEDATATEMP, "SiteTemp")
ZLN_RESERVED_NAME(cRESERVED_SITE_SITEDATA_DB, "SiteData.db")
ZLN_RESERVED_NAME(cRESERVED_SITE_PROFILE, "SiteVars")
ZLN_RESERVED_NAME(cRESERVED_FILENAME_SITE_METADATA, "__metadata")
ZLN_RESERVED_NAME(cRESERVED_PROFILE_FILENAME, "Profile.htm")
ZLN_RESERVED_NAME(cRESERVED_PROFILE_TEMPNAME, "__ofile.htm")
ZLN_RESERVED_NAME(cRESERVED_SITE_ICONFILENAME, "siteicon.bmp")
ZLN_RESERVED_NAME(cRESERVED_SITE_ICONFILENAME_SMALL, "siteicos.bmp")
ZLN_RESERVED_NAME(cRESERVED_SITE_ICONFILENAME_LARGE, "siteicol.bmp")
ZLN_RESERVED_NAME(cRESERVED_APPEND_FILENAME, "__appendfile")
ZLN_RESERVED_NAME(cRESERVED_CREATE_FILENAME, "__createfile")

// Prefixes and markers.
ZLN_RESERVED_NAME(cRESERVED_MARKER, "__")
ZLN_RESERVED_NAME(cRESERVED_EXCEPTION_PREFIX, "__ok")
ZLN_RESERVED_NAME(cRESERVED_DELETE_PREFIX, "__del")

// Extensions, with their dot. Site data, preferences and profiles have none on this platform.
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_SITE_DEFINITION, ".vkm")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_ADVICE_POOL, ".vkg")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_ADVICE_FILE, ".vkf")
ZLN_RESERVED_NAME(cRESERVED_EXTENSION, ".htm")
ZLN_RESERVED_NAME(cRESERVED_EXTENSION_LONG, ".html")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_TEXT, ".txt")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_SITE_LOG_FILE, ".log")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE, ".bkg")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_DLL, ".dylib")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_NOTATION, ".dat")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_NOTATION_TEMP, ".tmp")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_YOQ_FILE, ".yoq")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_SITE_DATA, "")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_PREFERENCES, "")
ZLN_RESERVED_NAME(cRESERVED_FILE_EXTENSION_PROFILE, "")

#undef ZLN_RESERVED_NAME

// The kind of a file of the agent's folders, by its extension.
class ZelnorFileType {
 public:
  constexpr explicit ZelnorFileType(std::int32_t code) : m_code(code) {}
  constexpr std::int32_t Code() const { return m_code; }

  // Miscellany is no kind: it equals nothing, not even itself.
  friend bool operator==(ZelnorFileType const& a, ZelnorFileType const& b);
  friend bool operator!=(ZelnorFileType const& a, ZelnorFileType const& b);

 private:
  std::int32_t m_code;
};

class AdviceFileTypes {
 public:
  static ZelnorFileType Masthead() { return ZelnorFileType(1); }
  static ZelnorFileType Pool() { return ZelnorFileType(2); }
  static ZelnorFileType Advice() { return ZelnorFileType(3); }
  static ZelnorFileType HTML() { return ZelnorFileType(4); }
  static ZelnorFileType Text() { return ZelnorFileType(5); }
  static ZelnorFileType Log() { return ZelnorFileType(6); }
  static ZelnorFileType BackLog() { return ZelnorFileType(7); }
  static ZelnorFileType Inspector() { return ZelnorFileType(8); }
  static ZelnorFileType Notation() { return ZelnorFileType(9); }
  static ZelnorFileType Site() { return ZelnorFileType(10); }
  static ZelnorFileType Profile() { return ZelnorFileType(11); }
  static ZelnorFileType Preferences() { return ZelnorFileType(12); }
  static ZelnorFileType Miscellany() { return ZelnorFileType(13); }

  // The type of the first non-empty extension (with its dot) equal to the argument, ignoring
  // ASCII case; Miscellany when none is.
  static ZelnorFileType TypeOfExtension(UStringRef<UTF8> const& extension);
  // The extension of the first row of the type; the empty extension for a type without a row.
  // The reference stays valid for the life of the process.
  static UStringRef<UTF8> const& ExtensionOfType(ZelnorFileType type);
};
