// The script commands that change the agent itself, fed lines of remote action scripts: each
// line is read as the running action reads it and executed against real settings stores under
// a system root of the fuzzer's own, the other managers as recording doubles. The first byte
// chooses the logging state and who controls the action lock.
//
// The file commands work in a site folder under that root; a line whose paths could climb out of
// it ("..", a relevance expression, or its hexadecimal form) is not executed, since the root is
// only a prefix of the paths and the commands delete and move what they are given.
//
// Promises checked: Execute never lets an exception out; every false answer of a command that
// failed leaves a reason as the last error text with the error flag set; a credential setting's
// value never reaches an echo of that setting; a stored "__LockState" is "true" or "false" in some letter case.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "Platform/Settings/SettingStore.h"
#include "fuzz/FuzzInput.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"

namespace {

struct Root {
  Root() {
    std::string pattern = "/tmp/zln-fuzz-commands-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fuzz::Fail("no temporary folder");
    path = pattern;
    SystemRoot::Reset(path);
    stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(path + "/storage")));
    std::filesystem::create_directories(path + "/storage");
    StoragePath::Create();
    site = path + "/storage/site";
    std::filesystem::create_directories(site);
    FileRetry::SetSleep(&NoPause);
  }
  static int NoPause(std::uint32_t) { return 0; }
  ~Root() {
    stores.reset();
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
  std::string site;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> stores;
};

// The echoed text ("kind|label|text|state") names the credential setting as its first argument.
bool EchoesCredentialSetting(std::string const& line) {
  std::size_t const first = line.find('|');
  std::size_t const second = first == std::string::npos ? first : line.find('|', first + 1);
  if (second == std::string::npos) return false;
  std::string_view text(line);
  text.remove_prefix(second + 1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '"')) text.remove_prefix(1);
  constexpr std::string_view kCredential = "_ZLNClient_Comm_ProxyPass";
  if (text.size() < kCredential.size()) return false;
  for (std::size_t i = 0; i < kCredential.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(kCredential[i])) return false;
  }
  return true;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && lower(text[at + i]) == lower(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

// A file command whose paths might lead out of the fuzzer's root.
bool MayLeaveTheRoot(ActionShellCommand const& command) {
  using P = ActionShellParser;
  switch (command.commandType) {
    case P::CmdDelete:
    case P::CmdCopy:
    case P::CmdMove:
    case P::CmdFolderCreate:
    case P::CmdFolderDelete:
    case P::CmdBinaryNameDelete:
    case P::CmdBinaryNameCopy:
    case P::CmdBinaryNameMove:
    case P::CmdBinaryNameFolderCreate:
    case P::CmdBinaryNameFolderDelete:
    case P::CmdExtract:
      break;
    default:
      return false;
  }
  std::string_view const text = AsStringView(command.arguments.Ref());
  return text.find("..") != std::string_view::npos || text.find('{') != std::string_view::npos ||
         ContainsIgnoringCase(text, "2e2e");
}

bool IsLockValue(std::string const& value) {
  std::string lower;
  for (char c : value) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return lower == "true" || lower == "false";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 12)) return 0;
  static Root const root;
  fuzz::InputCursor input(data, size);
  std::uint8_t const control = input.TakeByte();
  std::string const script(input.RestText());
  MacintoshPlatform::OptionsManager::SetActionLockController((control & 2) != 0 ? "console" : "client");

  context_doubles::RecordingLog log;
  context_doubles::FakeControl controlPort;
  context_doubles::FakeReport report;
  context_doubles::FakeRegistration registration;
  context_doubles::FakeScanner scanner;
  context_doubles::FakeManager manager;
  context_doubles::FakeContent content;
  context_doubles::FakeSite actionSite{"actionsite", "http://relay/actionsite", true};
  context_doubles::FakeSite other{"other", "http://relay/other", false};
  content.actionSite = &actionSite;
  content.sites = {&actionSite, &other};
  ActionParameterTable parameters;
  ClientEvaluationContext context{{controlPort, report, registration, scanner, manager, content}, log, nullptr};
  context.SetAction(&parameters, (control & 4) != 0 ? &other : &actionSite);
  ActionShellCommand command(context, 1, 0, 0);
  command.loggingState = control & 1;
  command.siteFolder = FileLocation(UTF8Ref(root.site));

  UStringRef<UTF8> text = UTF8Ref(script);
  for (int lines = 0; lines < 64; ++lines) {
    try {
      if (!command.GetCommand(text)) break;
    } catch (ActionSyntaxError const&) {
      continue;
    }
    // Programs are never started from fuzz input.
    ActionShellParser::CommandType const type = command.commandType;
    if (type == ActionShellParser::CmdRun || type == ActionShellParser::CmdWait ||
        type == ActionShellParser::CmdOverride || type == ActionShellParser::CmdClientRestart)
      continue;
    if (MayLeaveTheRoot(command)) continue;
    context.SetFailure("", false);
    context.TakeLastErrorText();
    bool const answer = context_doubles::ExecuteCurrentCommand(command);
    if (!answer)
      fuzz::Check(context.ErrorFlag() && !context.LastErrorText().empty(), "a failure without reason");
  }
  // An echo of a setting whose name is a credential's shows no value; text the script wrote
  // around another setting is echoed as written.
  for (std::string const& line : log.lines)
    fuzz::Check(!EchoesCredentialSetting(line) || line.find("fuzz-secret") == std::string::npos,
                "a credential echoed in clear");
  MacintoshPlatform::SettingIterator it =
      MacintoshPlatform::ZLNSettingStore().IteratorForSingleItem(UTF8Ref("Client"), UTF8Ref("__LockState"));
  if (it.Valid() && !it.Done() && !it->deleted)
    fuzz::Check(IsLockValue(std::string(AsStringView(it->value.Ref()))), "a lock state other than true or false");
  MacintoshPlatform::ZLNSettingStore().RemoveSettings();
  return 0;
}
