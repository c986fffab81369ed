/*
 * Runs at most one command-line verb for the process and reports its outcome as an exit code.
 * ProcessClientCommands looks for the first exact verb, supplies setting stores if the program has
 * none installed, and hands the arguments after the verb to RunVerb, which dispatches on the
 * verb's index. Each verb writes the exit code before its first early return, so a value is in
 * place wherever the verb stops. The restart and settings verbs share the process control pointer,
 * so SetAgentProcessControl has to be called before them.
 */
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <optional>
#include <cstring>
#include <string_view>

#include "Client/Daemon/CommandLine/AgentProcessControl.h"
#include "Client/Daemon/CommandLine/ClientEnrollment.h"
#include "Client/Daemon/CommandLine/SettingsFile/ClientSettingsFile.h"
#include "Client/Daemon/Startup/Prompts/Prompt.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Logging/Console/CommandLineParser.h"
#include "Client/Logging/Console/ConsoleOutput.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Platform/PlatformHooks.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Sites/MastheadEncryption/MastheadDerivedKeysEncryptor.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Formats/SQLite/SQLite.h"
#include "Platform/Settings/SettingStore.h"
#include "Processes/FileDescriptor.h"

namespace {

// Not owned. While it is null, the restart verb returns at once and the settings verb refuses to
// change anything.
AgentProcessControl* g_processes = nullptr;

constexpr char kClientSection[] = "Client";

void PrintLine(std::string_view text) { PrintLn(UTF8Ref(text)); }

void SetVerbLocale() { std::setlocale(LC_ALL, "en_US.UTF-8"); }

std::string Quoted(std::string const& text) { return "\"" + text + "\""; }

// The file created or emptied, written with the text and no line end, synced. Not through a
// symbolic link; a file made new is private to its owner. Throws FileIOError.
void WriteOutputFile(std::string const& path, std::string const& text) {
  FileLocation const location{UTF8Ref(path)};
  // The mode counts only when the file is created; an existing file keeps its permissions. Because
  // O_TRUNC empties the file at open, a later write failure leaves it empty or partly written.
  FileDescriptor const fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.Get() < 0) throw FileIOError(location, errno);
  std::size_t written = 0;
  // A write may take fewer bytes than it was offered: if 60 of 100 are taken, the next turn offers
  // 40 from offset 60. An empty text skips the loop and leaves an empty file.
  while (written < text.size()) {
    ssize_t const n = ::write(fd.Get(), text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileIOError(location, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // Errors that appear only when the data reaches the disk are reported here, so success is not
  // announced too early.
  if (::fsync(fd.Get()) != 0) throw FileIOError(location, errno);
}

// Returns false to make SetSettingsVerb stop, and touches the exit code only in that case. A null
// value clears the setting in the store and needs no validation.
bool ApplyClientSetting(ClientSettingDataEntry const& entry, int& exitCode) {
  std::string const key(AsStringView(entry.key.Ref()));
  if (entry.value.IsNull()) {
    if (!MacintoshPlatform::ZLNSettingStore().Clear(UTF8Ref(kClientSection), entry.key.Ref(), Instant::Now())) {
      exitCode = SetSettingsExit::kClientSettingFailed;
      PrintLine("Failed to update the Client Setting " + Quoted(key) + ".");
      return false;
    }
    return true;
  }
  std::string const value(AsStringView(entry.value->Ref()));
  bool known = false;
  // Validation comes before the store is touched, so a refused value leaves the old setting in
  // place.
  if (!MacintoshPlatform::IsValidOptionValue(key, value, known)) {
    exitCode = SetSettingsExit::kInvalidValue;
    PrintLine("Failed to update the Client Setting " + Quoted(key) + ". Invalid setting value.");
    return false;
  }
  if (!MacintoshPlatform::SetSettingValueString(key, value)) {
    exitCode = SetSettingsExit::kClientSettingFailed;
    PrintLine("Failed to update the Client Setting " + Quoted(key) + ".");
    return false;
  }
  return true;
}

// Unlike a client setting, an entry with a null value is not cleared: the value stays the empty
// string, skips validation and is stored as such.
bool ApplyGlobalOption(ClientSettingDataEntry const& entry, int& exitCode) {
  std::string const key(AsStringView(entry.key.Ref()));
  std::string value;
  if (!entry.value.IsNull()) {
    value = std::string(AsStringView(entry.value->Ref()));
    bool known = false;
    if (!MacintoshPlatform::IsValidOptionValue(key, value, known)) {
      exitCode = SetSettingsExit::kInvalidValue;
      PrintLine("Failed to update the Global Setting " + Quoted(key) + ". Invalid setting value.");
      return false;
    }
  }
  if (!MacintoshPlatform::ZLNGlobalOptionStore().SetString(entry.key.Ref(), UTF8Ref(value))) {
    exitCode = SetSettingsExit::kGlobalOptionFailed;
    PrintLine("Failed to update the Global Setting " + Quoted(key) + ".");
    return false;
  }
  return true;
}

// For {"agent", "-encrypt", "abc", "out"} and verb 1 the result is {"abc", "out"}. A verb in last
// place gives an empty list.
std::vector<std::string> ArgumentsAfter(std::vector<CopiedUString<UTF8>> const& all, std::size_t verb) {
  std::vector<std::string> arguments;
  for (std::size_t i = verb + 1; i < all.size(); ++i) arguments.emplace_back(AsStringView(all[i].Ref()));
  return arguments;
}

// "-update-certificate" and "-register": the password, asked for when only the relay is given.
void EnrollmentVerb(bool update, std::vector<std::string> const& arguments, int& exitCode) {
  // Stands as the result when no argument was given; otherwise the enrollment call gets the
  // variable to set.
  exitCode = -1;
  SetVerbLocale();
  if (arguments.empty()) {
    PrintLine(update ? "Aborting certificate update because password was not supplied."
                : "Aborting key exchange because password was not supplied.");
    return;
  }
  WipedText password;
  std::string relay;
  std::string trusted;
  // The relay's position depends on the count: a single argument is the relay, while with two or
  // more the password comes first and the relay second. A third argument reaches only the
  // registration; a certificate update does not use it.
  if (arguments.size() == 1) {
    password = GetPassword(UTF8Ref("Enter the password"));
    relay = arguments[0];
  } else {
    password = WipedText(CopiedUString<UTF8>(UTF8Ref(arguments[0])).Release());
    relay = arguments[1];
    if (arguments.size() >= 3) trusted = arguments[2];
  }
  if (update)
    RefreshClientCertificate(password.Ref(), UTF8Ref(relay), exitCode);
  else
    ClientRegister(password.Ref(), UTF8Ref(relay), UTF8Ref(trusted), exitCode);
}

// Index of "-restart" in kVerbs. The table, this constant and the cases of RunVerb must keep the
// same order.
constexpr std::size_t kRestartVerb = 2;

// The accessors throw when nothing is installed, so calling them is the test. One missing store is
// enough for the answer false.
bool SettingStoresInstalled() {
  try {
    MacintoshPlatform::ZLNSettingStore();
    MacintoshPlatform::ZLNOptionStore();
    return true;
  } catch (MacintoshPlatform::SettingStoreNotInstalled const&) {
    return false;
  }
}

// Called from catch handlers. Its own catch-all keeps a failure in building the message from
// escaping the handler that is reporting the first one.
std::string DiagnosticText() {
  try {
    return std::string(AsStringView(MakeDiagnosticMessage().Ref()));
  } catch (...) {
    return "(unrepresentable error)";
  }
}

// The verb is an index into kVerbs. The default branch serves index 4, "-encrypt", so a verb added
// to the table without a case of its own would run the encryption.
void RunVerb(std::size_t verb, std::vector<std::string> const& arguments, int& exitCode) {
  switch (verb) {
    case 0:
      EnrollmentVerb(true, arguments, exitCode);
      break;
    case 1:
      EnrollmentVerb(false, arguments, exitCode);
      break;
    case kRestartVerb:
      RestartVerb(exitCode);
      break;
    case 3:
      SetSettingsVerb(arguments, exitCode);
      break;
    default:
      EncryptVerb(arguments, exitCode);
      break;
  }
}

}  // namespace

// Stores the pointer without taking ownership; the object must outlive the verbs that use it, and
// null withdraws it.
void SetAgentProcessControl(AgentProcessControl* control) { g_processes = control; }
AgentProcessControl* GetAgentProcessControl() { return g_processes; }

void CommandLineLogCallback(char const* text) {
  PrintLn(UTF8Ref(text != nullptr ? std::string_view(text) : std::string_view()));
}

void RestartVerb(int& exitCode) {
  exitCode = -1;
  bool running = false;
  // The order matters: the pointer is tested before it is used, and the flag is read only after
  // the query has succeeded.
  if (g_processes == nullptr || !g_processes->ClientIsRunning(running) || !running) return;
  if (!g_processes->RestartClient()) exitCode = -4;
}

void SetSettingsVerb(std::vector<std::string> const& arguments, int& exitCode) {
  exitCode = SetSettingsExit::kAgentRunning;
  // Starts as true so that doubt counts as running. A missing control object, a failed query and a
  // running client all abort with the same code and message; settings change only once the client
  // is known to be stopped.
  bool running = true;
  if (g_processes == nullptr || !g_processes->ClientIsRunning(running) || running) {
    PrintLine("Aborting because the process is already running. Please stop it and try again.");
    return;
  }
  SetVerbLocale();
  if (arguments.empty()) {
    exitCode = SetSettingsExit::kNoFileArgument;
    PrintLine("Aborting because JSON file was not supplied.");
    return;
  }
  std::string const& path = arguments[0];
  if (!path.empty()) {
    struct stat info {};
    // Checked apart from the parse so that a missing file gets its own code. A path that exists
    // but is refused on reading, such as a directory, ends as kUnparsable.
    if (::stat(path.c_str(), &info) != 0) {
      exitCode = SetSettingsExit::kMissingFile;
      PrintLine("Cannot find the specified JSON file " + Quoted(path) + " ");
      return;
    }
    ClientSettingDataEntries entries;
    try {
      ParseJSONFile(FileLocation(UTF8Ref(path)), entries);
    } catch (...) {
      exitCode = SetSettingsExit::kUnparsable;
      PrintLine("Cannot parse the specified JSON file " + Quoted(path) + " ");
      return;
    }
    // Entries take effect one at a time with no rollback. If the third client setting fails, the
    // first two stay stored and no global option is touched, because those come second.
    for (ClientSettingDataEntry const& entry : entries.clientSettings) {
      if (!ApplyClientSetting(entry, exitCode)) return;
    }
    for (ClientSettingDataEntry const& entry : entries.globalSettings) {
      if (!ApplyGlobalOption(entry, exitCode)) return;
    }
  }
  exitCode = SetSettingsExit::kApplied;
}

void EncryptVerb(std::vector<std::string> const& arguments, int& exitCode) {
  exitCode = 0;
  SetVerbLocale();
  MacintoshPlatform::DoNotCreateNotExistingCacheFolder();
  WipedText text;
  if (!arguments.empty()) {
    text = WipedText(CopiedUString<UTF8>(UTF8Ref(arguments[0])).Release());
  } else {
    text = GetPassword(UTF8Ref("Enter the text to encrypt"));
    // An empty answer to the prompt ends the verb with exit code 0, while an empty text given as
    // an argument goes on to the encryption.
    if (text.empty()) {
      PrintLine("Aborting encryption because the text to encrypt was not supplied.");
      return;
    }
  }
  try {
    MacintoshPlatform::OptionsManager::The();
    PlatformStoragePathSetup();
    FileLocation const masthead = MacintoshPlatform::ActionMasthead();
    // The FIPS mode is settled from the same masthead that the encryptor uses, and before the
    // encryptor is obtained, so nothing is encrypted when this step fails.
    if (!RefreshFipsModeFromConfiguration(masthead, &CommandLineLogCallback, 2)) {
      // Its own lines said why; no secret was written.
      exitCode = -1;
      return;
    }
    std::string const encrypted =
        MastheadDerivedKeysEncryptor::The(masthead).EncryptUString(AsStringView(text.Ref()));
    // The second argument names an output file. The file gets the bare encrypted text, while the
    // console variant ends with a line feed.
    if (arguments.size() >= 2) {
      WriteOutputFile(arguments[1], encrypted);
      PrintLine("Encrypted string in file " + arguments[1]);
    } else {
      PrintLine(encrypted);
    }
  } catch (...) {
    // A failure to write the output file also ends here, so -1 does not mean that the file was
    // left untouched.
    PrintLine("Error during encryption: " + DiagnosticText());
    exitCode = -1;
  }
}

bool ProcessClientCommands(int argc, char const* const* argv, int& exitCode) {
  exitCode = 0;
  if (argc < 2 || argv == nullptr) return false;
  // Only the arguments are converted; the verbs compare them exactly.
  CommandLineParser const parser(argc, argv);
  std::vector<CopiedUString<UTF8>> const& all = parser.GetArgs();
  static constexpr std::string_view kVerbs[] = {"-update-certificate", "-register", "-restart", "-setSettings",
                                                "-encrypt"};
  // Starts after the program name and passes over words that are not verbs. In "agent -x -encrypt
  // -restart" the encryption runs and takes "-restart" as its text.
  for (std::size_t index = 1; index < all.size(); ++index) {
    std::string_view const word = AsStringView(all[index].Ref());
    std::size_t verb = 0;
    while (verb < std::size(kVerbs) && kVerbs[verb] != word) ++verb;
    if (verb == std::size(kVerbs)) continue;
    std::vector<std::string> const arguments = ArgumentsAfter(all, index);
    try {
      // The verbs that read or write settings use the agent's stores; a program that has not
      // installed them yet gets them for the verb's run.
      std::optional<MacintoshPlatform::AgentSettingStores> stores;
      // The restart verb uses no settings and gets no stores. Stores made here are destroyed when
      // the try block is left, which on an exception is before the handler below runs.
      if (verb != kRestartVerb && !SettingStoresInstalled()) stores.emplace();
      RunVerb(verb, arguments, exitCode);
    } catch (...) {
      // Nothing a verb meets may end the process unreported.
      PrintLine("Error: " + DiagnosticText());
      // A failure code the verb had already chosen is kept; only a 0 is replaced, so an exception
      // cannot end as success.
      if (exitCode == 0) exitCode = -1;
    }
    return true;
  }
  return false;
}
