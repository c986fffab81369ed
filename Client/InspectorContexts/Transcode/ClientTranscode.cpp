#include "Client/InspectorContexts/Transcode/ClientTranscode.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "Strings/LocalEncoding.h"

namespace {

constexpr char kDeploymentKey[] = "_ZLNClient_DeploymentEncoding_IANAName";
constexpr char kReportKey[] = "_ZLNClient_ReportEncoding_IANAName";
constexpr char kVkfKey[] = "_ZLNClient_VkfEncoding_IANAName";
constexpr char kSubstitutionKey[] = "_ZLNClient_Transcoding_EnableSubstitution";
constexpr char kDefaultDeploymentEncoding[] = "windows-1252";

// One open converter. A converter keeps state while it converts, so the threads that share it
// take turns.
struct OpenSet {
  explicit OpenSet(std::string const& name, CharacterSet::InvalidCharacterAction action)
      : set(name, action, false) {}
  std::mutex mutex;
  CharacterSet set;
};

// What Reset returns to: the values the process starts with.
struct Configuration {
  bool configured = false;
  bool initialised = false;
  std::string localName = "utf-8";
  std::string reportName;
  std::string vkfName;
  bool substitution = true;
};

struct State {
  std::mutex initialisation;
  Configuration current;
  std::unique_ptr<OpenSet> report;
  std::unique_ptr<OpenSet> vkf;
  std::unique_ptr<OpenSet> local;
  ICUResult initialisationResult{"ClientTranscode"};
  std::mutex errors;
  std::uint32_t errorCount = 0;
  TranscodeErrorLog* log = nullptr;
};

State& TheState() {
  static State state;
  return state;
}

// Opens the three sets when configured and not open yet; a failure closes them all and is kept
// as the initialisation result, and the next use tries again.
void TryInitialize() {
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.initialisation);
  if (!state.current.configured || state.current.initialised) return;
  CharacterSet::InvalidCharacterAction const action =
      state.current.substitution ? CharacterSet::SubstituteInvalidCharacters : CharacterSet::StopOnInvalidCharacter;
  try {
    state.report = std::make_unique<OpenSet>(state.current.reportName, action);
    state.vkf = std::make_unique<OpenSet>(state.current.vkfName, action);
    state.local = std::make_unique<OpenSet>(state.current.localName, action);
    state.current.initialised = true;
  } catch (ICUResult const& failure) {
    state.initialisationResult = failure;
    state.report.reset();
    state.vkf.reset();
    state.local.reset();
  }
}

// The set once initialisation has run; null while it is not open.
OpenSet* Opened(std::unique_ptr<OpenSet> State::*member) {
  TryInitialize();
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.initialisation);
  return state.current.initialised ? (state.*member).get() : nullptr;
}

std::string NameOf(std::unique_ptr<OpenSet> State::*member, std::string Configuration::*configured) {
  if (OpenSet* const open = Opened(member)) return open->set.Name();
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.initialisation);
  return state.current.*configured;
}

bool Required(std::unique_ptr<OpenSet> State::*member) {
  OpenSet* const open = Opened(member);
  return open != nullptr && open->set.Name() != "UTF-8";
}

template <typename Unit>
bool AllAscii(Unit const* begin, Unit const* end) {
  return std::all_of(begin, end, [](Unit unit) { return static_cast<unsigned char>(unit) < 0x80; });
}

// The shared steps of every conversion: convert with the open set; on failure (or without a
// set) log text that is not ASCII, and pass ASCII through unchanged.
template <typename In, typename Out, typename Convert, typename Copy>
CharacterSetResult Transcode(std::unique_ptr<OpenSet> State::*member, char const* context, In const& text,
                             Out& output, Convert convert, Copy copy) {
  std::optional<CharacterSetResult> attempt;
  if (OpenSet* const open = Opened(member)) {
    std::lock_guard<std::mutex> const lock(open->mutex);
    attempt.emplace(convert(open->set));
    if (attempt->IsSuccess()) return *attempt;
  }
  if (!AllAscii(text.begin(), text.end())) {
    CharacterSetResult failure = attempt ? *attempt : CharacterSetResult(ICUResult(context));
    if (!attempt) failure.SetErrorCode(10);  // U_INVALID_CHAR_FOUND: nothing could convert it
    failure.SetContext(context);
    ClientTranscode::LogError(failure);
    return failure;
  }
  copy();
  return attempt ? *attempt : CharacterSetResult(ICUResult(context));
}

std::string TargetName(std::unique_ptr<OpenSet> State::*member, std::string Configuration::*configured) {
  return NameOf(member, configured);
}

CharacterSetResult FromUTF8(std::unique_ptr<OpenSet> State::*member, std::string Configuration::*configured,
                            char const* context, UStringRef<UTF8> const& text,
                            AutoUString<IANANamedTextEncoding>& output) {
  return Transcode(
      member, context, text, output, [&](CharacterSet& set) { return set.ConvertFromUTF8(text, output); },
      [&] {
        std::string const name = TargetName(member, configured);
        output = AutoUString<IANANamedTextEncoding>(IANANamedTextEncoding(std::string_view(name)), text.begin(),
                                                    text.end());
      });
}

CharacterSetResult ToUTF8(std::unique_ptr<OpenSet> State::*member, char const* context,
                          UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output) {
  return Transcode(
      member, context, text, output, [&](CharacterSet& set) { return set.ConvertToUTF8(text, output); },
      [&] { output = AutoUString<UTF8>(UTF8(), text.begin(), text.end()); });
}

}  // namespace

void ClientTranscode::Configure(ClientTranscodeEnvironment const& environment) {
  State& state = TheState();
  {
    std::lock_guard<std::mutex> const lock(state.initialisation);
    if (state.current.configured) return;
  }
  InitializeICU();
  std::string report, vkf;
  try {
    environment.EncodingNamesFromMasthead(report, vkf);
  } catch (...) {
    report.clear();
    vkf.clear();
    environment.DebugMessage("Error extracting encoding names from masthead.");
  }
  if (report.empty() || vkf.empty()) {
    environment.DebugMessage("Using encoding name(s) from settings.");
    std::string const deployment = environment.TextSetting(kDeploymentKey).value_or(kDefaultDeploymentEncoding);
    if (report.empty()) report = environment.TextSetting(kReportKey).value_or(deployment);
    if (vkf.empty()) vkf = environment.TextSetting(kVkfKey).value_or(deployment);
  }
  InitializeEncoding(vkf, false);
  bool const substitution = environment.BooleanSetting(kSubstitutionKey).value_or(true);

  std::lock_guard<std::mutex> const lock(state.initialisation);
  state.current.localName = "utf-8";
  state.current.reportName = report;
  state.current.vkfName = vkf;
  state.current.substitution = substitution;
  state.current.configured = true;
}

std::string ClientTranscode::GetInitResultString() {
  TryInitialize();
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.initialisation);
  if (state.initialisationResult.ErrorCode() <= 0) return "SUCCESS";
  return state.initialisationResult.ErrorName();
}

std::string ClientTranscode::GetReportSetName() { return NameOf(&State::report, &Configuration::reportName); }
std::string ClientTranscode::GetVkfSetName() { return NameOf(&State::vkf, &Configuration::vkfName); }
std::string ClientTranscode::GetLocalSetName() { return NameOf(&State::local, &Configuration::localName); }

bool ClientTranscode::RequiredForReportAndUTF8() { return Required(&State::report); }
bool ClientTranscode::RequiredForVkfAndUTF8() { return Required(&State::vkf); }
bool ClientTranscode::RequiredForLocalAndUTF8() { return Required(&State::local); }

CharacterSetResult ClientTranscode::UTF8ToReport(UStringRef<UTF8> const& text,
                                                 AutoUString<IANANamedTextEncoding>& output) {
  return FromUTF8(&State::report, &Configuration::reportName, "ClientTranscode::UTF8ToReport", text, output);
}

CharacterSetResult ClientTranscode::UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output) {
  return FromUTF8(&State::vkf, &Configuration::vkfName, "ClientTranscode::UTF8ToVkf", text, output);
}

CharacterSetResult ClientTranscode::UTF8ToLocal(UStringRef<UTF8> const& text,
                                                AutoUString<IANANamedTextEncoding>& output) {
  return FromUTF8(&State::local, &Configuration::localName, "ClientTranscode::UTF8ToLocal", text, output);
}

CharacterSetResult ClientTranscode::VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output) {
  return ToUTF8(&State::vkf, "ClientTranscode::VkfToUTF8", text, output);
}

CharacterSetResult ClientTranscode::LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                                AutoUString<UTF8>& output) {
  return ToUTF8(&State::local, "ClientTranscode::LocalToUTF8", text, output);
}

void ClientTranscode::LogError(CharacterSetResult const& result) {
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.errors);
  if (state.log) state.log->Queue(result.what());
  ++state.errorCount;
}

void ClientTranscode::QueueErrorText(std::string const& text) {
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.errors);
  if (state.log) state.log->Queue(text);
}

std::uint32_t ClientTranscode::GetErrorCount(int mode) {
  TryInitialize();
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.errors);
  std::uint32_t const count = state.errorCount;
  if (mode == ReadAndResetErrorCount) state.errorCount = 0;
  return count;
}

void ClientTranscode::SetErrorLog(TranscodeErrorLog* log) {
  State& state = TheState();
  std::lock_guard<std::mutex> const lock(state.errors);
  state.log = log;
}

void ClientTranscode::Reset() {
  State& state = TheState();
  {
    std::lock_guard<std::mutex> const lock(state.initialisation);
    state.current = Configuration();
    state.report.reset();
    state.vkf.reset();
    state.local.reset();
    state.initialisationResult = ICUResult("ClientTranscode");
  }
  std::lock_guard<std::mutex> const lock(state.errors);
  state.errorCount = 0;
  state.log = nullptr;
}

void GetClientTranscodeReportSetName(std::string& name) { name = ClientTranscode::GetReportSetName(); }
void GetClientTranscodeVkfSetName(std::string& name) { name = ClientTranscode::GetVkfSetName(); }
void GetClientTranscodeLocalSetName(std::string& name) { name = ClientTranscode::GetLocalSetName(); }
