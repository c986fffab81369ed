/*
 * Brings OpenSSL into use for the process and keeps the outcome in globals behind one mutex.
 * InitializeOpenSSL first brings the flags in "fipsmodule.cnf" in line with the requested
 * configuration, then loads the providers and sets the default FIPS property, in that order,
 * because the FIPS provider is set up from that file. Once this has succeeded, later calls stop
 * after the file step and only report. A failed call leaves g_initialized false, so it can be
 * repeated, and providers still held are not loaded twice.
 */
#include "Crypto/OpenSSL/OpenSSLInitialization.h"

#include <fcntl.h>
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
// g++ 12 warns falsely inside the standard regex automaton when built with -O1 and the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "Files/FileLocation.h"
#include "Files/FileOperations.h"
#include "Files/AgentInstallation.h"
#include "Files/SystemRoot.h"

namespace {

// Not recursive, and InitializeOpenSSL holds it from start to end. Nothing called from there, the
// loader and the listener included, may call a function that locks it, such as
// CheckOpenSSLInitialized or CurrentFIPSMode.
std::mutex g_mutex;
bool g_initialized = false;
FIPSConfiguration g_configuration = kFIPSOff;
// A non-null provider pointer means the provider is loaded and its reference is held here for the
// process.
OSSL_PROVIDER* g_defaultProvider = nullptr;
OSSL_PROVIDER* g_fipsProvider = nullptr;
OSSL_PROVIDER* g_baseProvider = nullptr;
// Borrowed: it is never freed here, so the listener must still exist when InitializeOpenSSL runs.
OpenSSLInitializedListener* g_listener = nullptr;
OpenSSLProviderLoader g_loader = nullptr;

// Far above any real module configuration; a larger file is not one.
constexpr off_t kMaxConfigurationSize = 1 << 20;

// Keys set to 1 in every configuration but kFIPSStrict, which needs no list because it sets all
// flags to 1.
constexpr char const* kBaseKeys[] = {"activate", "install-version", "conditional-errors", "security-checks",
                                     "pbkdf2-lower-bound-check"};

bool IsFolder(std::string const& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder itself, or the parent of a file; empty for none.
std::string FolderOf(NullOrConstRef<FileLocation> location) {
  if (location.IsNull()) return std::string();
  std::string path(AsStringView(location.Get()->Path()));
  if (path.empty() || IsFolder(path)) return path;
  // Reached for anything that is not an existing folder, so a path that does not exist counts as a
  // file: "/opt/a/x.cnf" gives "/opt/a", "/x.cnf" gives "/", and a bare "x.cnf" gives an empty
  // string.
  std::string::size_type const slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The provider folder holds code that OpenSSL loads into a process running as root: a folder
// named by the environment counts only when nobody but root (or this process's own user) can
// change what is in it.
bool IsTrustedFolder(char const* path) {
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
  // Mode 0755 passes, as neither write bit is set; 0775 fails on the group's.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The whole file, or false when it cannot be read.
bool ReadWholeFile(std::string const& path, std::string& text) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxConfigurationSize;
  text.clear();
  char chunk[4096];
  while (ok) {
    ssize_t const n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(chunk, std::size_t(n));
    // Checked again while reading, since the file can grow after fstat. When the result is false,
    // text may hold a part of the file.
    if (text.size() > std::size_t(kMaxConfigurationSize)) ok = false;
  }
  ::close(fd);
  return ok;
}

// Written beside the file under a new name, synced and renamed over it, so that a crash never
// leaves a half-written module configuration (which would stop FIPS mode from loading at all).
bool ReplaceFile(std::string const& path, std::string const& text) {
  struct stat info;
  // Keeps the permission bits of the file being replaced, without its type bits; a new file gets
  // 0644.
  mode_t const mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  return ReplaceFileContents(path, text, mode) == 0;
}

OSSL_PROVIDER* LoadAnyProvider(OSSL_LIB_CTX* context, char const* name) {
  return g_loader != nullptr ? g_loader(context, name) : OSSL_PROVIDER_load(context, name);
}

OSSL_PROVIDER* LoadProvider(OSSL_LIB_CTX* context, char const* name) {
  OSSL_PROVIDER* const provider = LoadAnyProvider(context, name);
  if (!provider) throw OSSL_PROVIDER_load_Failed();
  return provider;
}

// A provider of the library itself, into the process's context: without it nothing
// cryptographic works, so its failure is the library's.
OSSL_PROVIDER* LoadLibraryProvider(char const* name) {
  OSSL_PROVIDER* const provider = LoadAnyProvider(nullptr, name);
  if (provider) return provider;
  // Takes the oldest queued error as the cause; the rest are then cleared, so that they do not
  // turn up as the reason for some later failure.
  unsigned long const code = ERR_get_error();
  char reason[256] = "no reason given";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  throw Crypto_wrapper_load_library_Failed(std::string("the cryptographic library's \"") + name +
                                           "\" provider could not be loaded (" + reason + ")");
}

}  // namespace

ZLN_FIPS_fipsconfig_exception::ZLN_FIPS_fipsconfig_exception(std::string message)
    : m_message(std::move(message)) {}

UStringRef<UTF8> ZLN_FIPS_fipsconfig_exception::uwhat() const {
  // Kept in a member because the function returns a reference, which needs storage that outlives
  // the call.
  m_utf8 = UTF8FromLocal(UStringRef<Local8Bit>(m_message.data(), m_message.data() + m_message.size()));
  return m_utf8.Ref();
}

Crypto_wrapper_load_library_Failed::Crypto_wrapper_load_library_Failed(std::string message)
    : m_message(std::move(message)) {}

void SetOpenSSLProviderLoader(OpenSSLProviderLoader loader) {
  std::lock_guard lock(g_mutex);
  g_loader = loader;
}

OpenSSLInitializedListener::~OpenSSLInitializedListener() = default;

void SetOpenSSLInitializedListener(OpenSSLInitializedListener* listener) {
  std::lock_guard lock(g_mutex);
  g_listener = listener;
}

extern "C" bool IsOpenSSLInitialized() {
  std::lock_guard lock(g_mutex);
  return g_initialized;
}

void CheckOpenSSLInitialized() {
  if (!IsOpenSSLInitialized()) throw OpenSSLNotInitialized();
}

bool CurrentFIPSMode() {
  std::lock_guard lock(g_mutex);
  // Asks OpenSSL itself instead of g_configuration, so the answer reflects the property in force.
  return EVP_default_properties_is_fips_enabled(nullptr) == 1;
}

bool UsingFIPSCryptoLib() { return CurrentFIPSMode(); }

FIPSConfiguration CurrentFIPSConfiguration() {
  std::lock_guard lock(g_mutex);
  // The configuration of the initialisation that succeeded; later calls with another value do not
  // change it.
  return g_configuration;
}

std::string CurrentOpenSSLVersion() {
  CheckOpenSSLInitialized();
  return OpenSSL_version(OPENSSL_VERSION);
}

void DisposeOSSL_LIB_CTX::operator()(OSSL_LIB_CTX* context) const {
  if (context) OSSL_LIB_CTX_free(context);
}

void DisposeOSSL_PROVIDER::operator()(OSSL_PROVIDER* provider) const {
  if (provider) OSSL_PROVIDER_unload(provider);
}

std::string FIPSModuleFolder(std::string_view folder) {
  std::string chosen(folder);
  // The environment comes before the argument. Set but empty, it drops the argument and leads to
  // the agent's folder; naming a folder that fails the check, it leaves the argument in force.
  if (char const* fromEnvironment = std::getenv("ZLN_LIBPATH")) {
    if (*fromEnvironment == '\0')
      chosen.clear();
    else if (IsTrustedFolder(fromEnvironment))
      chosen = fromEnvironment;
  }
  if (chosen.empty()) chosen = SystemRoot::Resolve(kAgentProgramFolder);
  return chosen + "/";
}

OwnedOSSL_PROVIDER LoadFIPSProvider(OSSL_LIB_CTX* context, NullOrConstRef<FileLocation> location) {
  std::string const folder = FIPSModuleFolder(FolderOf(location));
  // The search path has to be set before the provider is loaded, because that is where OpenSSL
  // looks for the module; the configuration must be loaded by then too, as it holds the module's
  // parameters.
  if (OSSL_PROVIDER_set_default_search_path(context, folder.c_str()) != 1) throw ZLN_FIPS_mode_set_Failed();
  if (OSSL_LIB_CTX_load_config(context, (folder + "fipsmodule.cnf").c_str()) != 1)
    throw Load_Fips_Configuration_Failed();
  return OwnedOSSL_PROVIDER(LoadProvider(context, "fips"));
}

std::string ToggleFIPSSettings(std::string_view text, bool strict,
                               std::map<std::string, bool> const& settings) {
  static std::regex const sectionHeader(R"(^\[.+\])");
  static std::regex const moduleMac(R"(^module-mac\s*=\s*.*)");
  static std::regex const valuePart(R"(\s*=\s*.*)");
  // The word boundary limits this to a lone 0 or 1: "= 1" matches, "= 10" and "= 1F" do not.
  static std::regex const flag(R"(=\s*[01]\b)");

  std::string out;
  out.reserve(text.size() + 1);
  bool inSection = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed still gets one below, hence the extra byte reserved. Such a
    // file therefore differs from its rewritten form even if no flag changes.
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;

    if (!inSection) {
      // The header must match exactly; a section header with a trailing space is not recognised,
      // and its lines are copied as they are.
      inSection = line == "[fips_sect]";
    } else if (std::regex_search(line, sectionHeader)) {
      inSection = false;
    } else if (!std::regex_search(line, moduleMac)) {
      // Cuts the line from the spaces before the first equals sign: "activate = 1" gives
      // "activate". For "drbg-no-trunc-md = 0", the kFIPS140_3 map holds the key and the line
      // becomes "= 1"; with kFIPS140_2 it is missing, so strict, there false, decides and it stays
      // 0.
      std::string const key =
          std::regex_replace(line, valuePart, "", std::regex_constants::format_first_only);
      auto const found = settings.find(key);
      bool const value = found == settings.end() ? strict : found->second;
      line = std::regex_replace(line, flag, value ? "= 1" : "= 0");
    }
    out += line;
    out += '\n';
  }
  return out;
}

int InitializeOpenSSL(FIPSConfiguration configuration, NullOrConstRef<FileLocation> location, bool write) {
  std::lock_guard lock(g_mutex);
  bool const fips = configuration > kFIPSOff;
  std::string const path = FIPSModuleFolder(FolderOf(location)) + "fipsmodule.cnf";

  std::map<std::string, bool> settings;
  for (char const* key : kBaseKeys) settings[key] = true;
  if (configuration == kFIPS140_3) settings["drbg-no-trunc-md"] = settings["tls1-prf-ems-check"] = true;

  bool changed = false;
  std::string problem;
  std::string old;
  // Runs for kFIPSOff as well, which writes the same flags as kFIPS140_2 when the file is there.
  if (!ReadWholeFile(path, old)) {
    problem = "FIPS config file not found at expected location: " + path +
              "\nFIPS mode cannot be set without a valid fipsmodule.cnf file.";
  } else {
    std::string const rewritten = configuration == kFIPSStrict ? ToggleFIPSSettings(old, true, {})
                                                               : ToggleFIPSSettings(old, false, settings);
    changed = rewritten != old;
    if (changed && write && !ReplaceFile(path, rewritten))
      problem = "Failed to open FIPS config file for writing: " + path;
  }
  if (!problem.empty()) {
    // Only FIPS mode depends on the file. Without it the problem is dropped, and changed is reset
    // so that no restart is reported for a file that was not stored.
    if (fips) throw ZLN_FIPS_fipsconfig_exception(problem);
    changed = false;
  }

  if (g_initialized) {
    if (changed) return 1;
    // After a start in FIPS mode, asking for kFIPSOff gives 1 and asking for the same
    // configuration again gives 2, provided the file needed no change.
    return (EVP_default_properties_is_fips_enabled(nullptr) == 1) == fips ? 2 : 1;
  }

  // Loaded explicitly, because OpenSSL stops falling back to its default provider once another one
  // has been loaded.
  if (!g_defaultProvider) g_defaultProvider = LoadLibraryProvider("default");
  if (fips) {
    if (!g_fipsProvider) g_fipsProvider = LoadFIPSProvider(nullptr, location).Release();
    // The FIPS provider has no encoders or decoders for keys; the base provider supplies them.
    if (!g_baseProvider) {
      try {
        g_baseProvider = LoadLibraryProvider("base");
      } catch (...) {
        // Undoes the FIPS load and clears the pointer, so that a repeated call loads both again;
        // the default provider stays loaded.
        OSSL_PROVIDER_unload(std::exchange(g_fipsProvider, nullptr));
        throw;
      }
    }
  }
  // Comes after the loads: once the property is on, default fetches accept only FIPS
  // implementations, which must be there by then.
  if (EVP_default_properties_enable_fips(nullptr, fips ? 1 : 0) != 1) throw ZLN_FIPS_mode_set_Failed();

  g_configuration = configuration;
  g_initialized = true;
  // A process-wide setting: OpenSSL may then pick from all its string types for new names instead
  // of UTF8String alone.
  ASN1_STRING_set_default_mask_asc("default");
  // Called last, with the state already set and the mutex still held. If it throws, the library
  // stays initialised and later calls do not run it again.
  if (g_listener) g_listener->InitializeEquivalentSubjectHolder();
  return 0;
}

int InitializeOpenSSL(FIPSConfiguration configuration, bool write) {
  return InitializeOpenSSL(configuration, NullOrConstRef<FileLocation>(), write);
}
