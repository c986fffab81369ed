/*
 * Decides which FIPS mode the agent should run in, starts the cryptographic library accordingly
 * and keeps the outcome for inspectors. A recognised client setting wins over the masthead, and
 * without either FIPS is off. RefreshFipsModeFromConfiguration turns these into a source;
 * RefreshFipsModeFromSource turns the source into a configuration for InitializeOpenSSL, logs what
 * happened and records the wanted mode and failure text. That shared state, which also holds the
 * report-encryption outcome, is guarded by StateLock, and EvalFipsContext::GetFipsData copies it
 * out.
 */
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"

#include <mutex>
#include <string>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadMaker.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Formats/MIME/MessageReader.h"

namespace {

constexpr char kFipsModeSetting[] = "_ZLNClient_Cryptography_FipsMode";

// Indexed by FipsModeSource, so the order must follow the enumerators from kFipsEnabledBySetting
// to kFipsDisabledByDefault.
char const* const kSourceTexts[] = {"FIPS mode enabled by setting.", "FIPS mode disabled by setting.",
                                    "FIPS mode enabled by masthead.", "FIPS mode disabled by default."};

struct FipsContextState {
  bool desiredFipsMode = false;
  FIPSConfiguration winningFIPSConfiguration = kFIPSOff;
  std::string fipsFailureMessage;
  // False until SetEncryptReportContext runs; until then the encryption values below mean nothing
  // and GetFipsData does not pass them on.
  bool encryptReportDataKnown = false;
  bool encryptReport = false;
  bool desiredEncryptReport = false;
  std::string encryptReportFailureMessage;
};

FipsContextState& State() {
  static FipsContextState state;
  return state;
}

// The texts are copied out on evaluating threads while the main thread may replace them.
std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

// Only text is lowered, so word must be given in lower case: "Required" matches "required", but no
// text would match a word with a capital.
bool EqualsIgnoringAsciiCase(std::string const& text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// "required" 0, "none" 1, anything else -1.
int SettingChoice() {
  std::string value;
  bool found = false;
  // A failed read counts as no choice, which leaves the decision to the masthead.
  if (!MacintoshPlatform::GetSettingValueString(kFipsModeSetting, value, found)) return -1;
  if (EqualsIgnoringAsciiCase(value, "required")) return 0;
  if (value == "none") return 1;
  return -1;
}

// A path whose examination throws counts as absent, so callers fall back to the no-masthead case
// instead of failing.
bool IsExistingFile(FileLocation const& location) {
  try {
    return !location.empty() && location.IsFile();
  } catch (...) {
    return false;
  }
}

// Lower levels matter more: verbosity 2 lets levels 1 and 2 through and drops 3. A null log
// function silences everything.
void Log(FipsLogFunction log, unsigned verbosity, unsigned level, std::string const& text) {
  if (log && verbosity >= level) log(text.c_str());
}

}  // namespace

FipsModeSource ClientFipsModeConfiguration(bool mastheadRequiresFips) {
  switch (SettingChoice()) {
    case 0: return kFipsEnabledBySetting;
    case 1: return kFipsDisabledBySetting;
    default: return mastheadRequiresFips ? kFipsEnabledByMasthead : kFipsDisabledByDefault;
  }
}

FipsModeSource ClientFipsModeConfiguration(FileLocation const& masthead) {
  // The existence test comes first, so a missing masthead is never opened and counts as not
  // requiring FIPS. An existing one is read even when the setting then overrides it.
  return ClientFipsModeConfiguration(IsExistingFile(masthead) && MastheadRequiresFIPSCryptography(masthead));
}

bool MastheadRequiresFIPSCryptography(FileLocation const& masthead) {
  return GetFIPSConfigurationFromMasthead(masthead) != kFIPSOff;
}

// The chain is assembled back to front: reader feeds message, which hands the parsed parts on to
// maker's receiver, where headerMaker fills headers and the body lines are ignored. No exception
// is caught here, so callers see those of reading and parsing.
void FetchMastheadHeaderSet(FileLocation const& masthead, MastheadHeaderSet& headers) {
  GuardReceiverBase relevance;
  MastheadHeaderSetMaker headerMaker(relevance);
  MastheadMaker maker;
  MessageMaker message(maker(headerMaker(headers, MastheadHeaderSet::kSupportedVersion), LineReceiver::Ignore()));
  FileReadingPath const path(masthead);
  FileReader reader(path, 0);
  ReadReader(reader, message);
}

FIPSConfiguration GetFIPSConfigurationFromMasthead(MastheadHeaderSet const& headers) {
  // Strictest first, since several flags may be set at once: requireFipsCryptography together with
  // requireFips1403ApprovedCryptography gives kFIPS140_3.
  if (headers.requireFips1403StrictCryptography) return kFIPSStrict;
  if (headers.requireFips1403ApprovedCryptography) return kFIPS140_3;
  if (headers.requireFipsCryptography) return kFIPS140_2;
  return kFIPSOff;
}

FIPSConfiguration GetFIPSConfigurationFromMasthead(FileLocation const& masthead) {
  MastheadHeaderSet headers;
  FetchMastheadHeaderSet(masthead, headers);
  return GetFIPSConfigurationFromMasthead(headers);
}

// Gives the configuration a refresh would choose, without touching the library. The setting
// "required" gives kFIPS140_3 even where the masthead asks for kFIPSStrict, and the masthead is
// read only when the setting makes no choice.
FIPSConfiguration GetClientRequiredFIPSConfiguration(FileLocation const& masthead) {
  switch (SettingChoice()) {
    case 0: return kFIPS140_3;
    case 1: return kFIPSOff;
    default: return IsExistingFile(masthead) ? GetFIPSConfigurationFromMasthead(masthead) : kFIPSOff;
  }
}

bool RefreshFipsModeFromConfiguration(FileLocation const& masthead, FipsLogFunction log, unsigned verbosity) {
  return RefreshFipsModeFromSource(ClientFipsModeConfiguration(masthead), masthead, log, verbosity);
}

bool RefreshFipsModeFromSource(FipsModeSource source, FileLocation const& masthead, FipsLogFunction log,
                               unsigned verbosity, bool writeModuleConfiguration) {
  // An out-of-range source becomes the default before it indexes kSourceTexts.
  if (source < kFipsEnabledBySetting || source > kFipsDisabledByDefault) source = kFipsDisabledByDefault;
  bool const desired = source == kFipsEnabledBySetting || source == kFipsEnabledByMasthead;
  // kFipsEnabledByMasthead makes both flags true: FIPS is wanted, yet a failure to enter it is
  // tolerated. With any other source a caught failure makes the function return false.
  bool const optional = source == kFipsEnabledByMasthead;
  Log(log, verbosity, 3, kSourceTexts[source]);

  FileLocation const executable = StoragePath::GetExecutableLocation();
  NullOrConstRef<FileLocation> const folder =
      executable.empty() ? NullOrConstRef<FileLocation>() : NullOrConstRef<FileLocation>(executable);

  FIPSConfiguration configuration = kFIPSOff;
  if (source == kFipsEnabledBySetting) configuration = kFIPS140_3;
  if (source == kFipsEnabledByMasthead) configuration = GetFIPSConfigurationFromMasthead(masthead);

  // The texts say the agent goes on without FIPS; without a library it could not verify
  // anything, so it is initialised without FIPS.
  auto continueWithoutFips = [&] {
    // Skipped when the library is already up, so that it is not initialised a second time.
    if (!IsOpenSSLInitialized()) InitializeOpenSSL(kFIPSOff, folder, writeModuleConfiguration);
  };

  int result = 0;
  try {
    result = InitializeOpenSSL(configuration, folder, writeModuleConfiguration);
  } catch (ZLN_FIPS_mode_set_Failed const& failure) {
    std::string text = optional ? "Cryptographic module failed to enter optional FIPS mode:"
                       : desired ? "Cryptographic module failed to initialize required FIPS mode:"
                                 : "Cryptographic module failed to initialize:";
    text += failure.what();
    // Records the wanted mode, not the one reached: after a tolerated failure that leaves FIPS
    // off, IsInDesiredFipsMode is false and the text tells inspectors why.
    SetEvalFipsContext(desired, configuration, text.c_str());
    Log(log, verbosity, 1, text);
    if (!optional) return false;
    continueWithoutFips();
    return true;
  } catch (ZLN_FIPS_fipsconfig_exception const& failure) {
    std::string text = "FIPS configuration altering error: ";
    text += failure.what();
    text +=
        "\nFIPS module cannot be initialized without a valid fipsmodule.cnf file in the expected location, or if "
        "the file cannot be modified successfully.";
    if (optional)
      text += "\nSince FIPS mode is optional according to the masthead setting, the module will continue to run "
              "with FIPS mode disabled.";
    SetEvalFipsContext(desired, configuration, text.c_str());
    Log(log, verbosity, 1, text);
    if (!optional) return false;
    continueWithoutFips();
    return true;
  }

  // Returns before the state is written, so the wanted mode and failure text recorded by an
  // earlier call stay in place.
  if (result == 2) {
    Log(log, verbosity, 2,
        desired ? "Cryptographic module already initialized in FIPS mode." : "Cryptographic module already initialized.");
    return true;
  }
  // The empty text clears the failure of an earlier attempt.
  SetEvalFipsContext(desired, configuration, "");
  if (result == 1) {
    Log(log, verbosity, 2, "Cryptographic module FIPS mode toggled or changed: restart required.");
  } else if (desired) {
    Log(log, verbosity, 2, "Cryptographic module initialized successfully in FIPS mode.");
    Log(log, verbosity, 2,
        configuration == kFIPS140_3   ? "FIPS 140-3 Compliant Mode selected."
        : configuration == kFIPSStrict ? "Strict Mode selected."
                                       : "FIPS 140-2 Compliant Mode selected.");
  } else {
    Log(log, verbosity, 2, "Cryptographic module initialized successfully.");
  }
  Log(log, verbosity, 3, "Using library " + CurrentOpenSSLVersion());
  return true;
}

// The three fields change under one lock, so GetFipsData never pairs a new mode with an old
// message. A null failure is stored as empty text.
void SetEvalFipsContext(bool desired, FIPSConfiguration configuration, char const* failure) {
  std::lock_guard const lock(StateLock());
  FipsContextState& state = State();
  state.desiredFipsMode = desired;
  state.winningFIPSConfiguration = configuration;
  state.fipsFailureMessage = failure ? failure : "";
}

bool GetDesiredFipsMode() {
  std::lock_guard const lock(StateLock());
  return State().desiredFipsMode;
}

FIPSConfiguration GetWinningFIPSConfiguration() {
  std::lock_guard const lock(StateLock());
  return State().winningFIPSConfiguration;
}

// Also true when FIPS is neither wanted nor on.
bool IsInDesiredFipsMode() { return CurrentFIPSMode() == GetDesiredFipsMode(); }

void SetEncryptReportContext(bool encrypt, bool desired, char const* failure) {
  std::lock_guard const lock(StateLock());
  FipsContextState& state = State();
  state.encryptReportDataKnown = true;
  state.encryptReport = encrypt;
  state.desiredEncryptReport = desired;
  state.encryptReportFailureMessage = failure ? failure : "";
}

void EvalFipsContext::GetFipsData(InspectorFipsData& data) const {
  data.fipsEnabled = CurrentFIPSMode();
  data.libraryVersion = IsOpenSSLInitialized() ? CurrentOpenSSLVersion() : std::string();
  // Taken only after the library has been asked, so no library call runs under the lock.
  std::lock_guard const lock(StateLock());
  FipsContextState const& state = State();
  data.desiredFipsMode = state.desiredFipsMode;
  data.winningConfiguration = std::uint32_t(state.winningFIPSConfiguration);
  data.fipsFailureMessage = state.fipsFailureMessage;
  data.reportEncryptionKnown = state.encryptReportDataKnown;
  // While unknown, these fields of data are left untouched, so readers must test
  // reportEncryptionKnown first.
  if (state.encryptReportDataKnown) {
    data.encryptReport = state.encryptReport;
    data.desiredEncryptReport = state.desiredEncryptReport;
    data.reportEncryptionFailureMessage = state.encryptReportFailureMessage;
  }
}
