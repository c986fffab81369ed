#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"

#include <sys/stat.h>

#include <atomic>

#include "Client/Actions/Execution/EvaluationContext.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/DownloadList/DownloadListRelator.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"
#include "Client/Logging/BaseLog.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Core/MainThread.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"

namespace {


bool ItemExists(FileLocation const& location) {
  struct stat status {};
  return ::lstat(location.LocalPath().Get(), &status) == 0;
}

std::string LastComponent(std::string const& path) {
  std::size_t const slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::atomic<std::uint32_t> g_temporaryCounter{0};

}  // namespace

ClientMirrorDownloadActionParser::ClientMirrorDownloadActionParser(ActionParameterTable& parameters,
                                                                   FileLocation downloadFolder,
                                                                   EvaluationContext* context)
    : m_parameters(parameters),
      m_context(context),
      m_downloadFolder(std::move(downloadFolder)),
      m_namedFolder(m_downloadFolder.Child(FileName(UTF8Ref("named")))) {}

ClientMirrorDownloadActionParser::~ClientMirrorDownloadActionParser() = default;

bool ClientMirrorDownloadActionParser::Substitute(UStringRef<UTF8> const& text, CopiedUString<UTF8>& result) {
  return RelevanceSubstitution::SubstituteStrings(text, result, m_context->GetInspectorContext(),
                                                  m_context->GetSetupTimerFunction(),
                                                  m_context->GetUpdateProcessTableFlagFunction());
}

void ClientMirrorDownloadActionParser::Log(std::string const& text) { m_context->GetLog().BaseMakeEntry(UTF8Ref(text)); }

bool ClientMirrorDownloadActionParser::EvaluateCondition(CopiedUString<UTF8> const& condition) {
  EMsg::VerboseMessage("ClientMirrorDownloadActionParser::EvaluateCondition()");
  CopiedUString<UTF8> result;
  if (!Substitute(condition.Ref(), result)) throw SubstitutionError(lineNumber);
  std::string_view const answer = TrimDownloadText(AsStringView(result.Ref()));
  if (Ascii::EqualIgnoringCase(ConstData(answer), ConstData(std::string_view("true")))) return true;
  if (Ascii::EqualIgnoringCase(ConstData(answer), ConstData(std::string_view("false")))) return false;
  throw IfResultIsNotBoolean(lineNumber);
}

void ClientMirrorDownloadActionParser::EvaluateRelevanceAsString(UStringRef<UTF8> const& text,
                                                                 CopiedUString<UTF8>& result) {
  EMsg::VerboseMessage("ClientMirrorDownloadActionParser::EvaluateRelevanceAsString()");
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted)) throw SubstitutionError(lineNumber);
  result = CopiedUString<UTF8>(UTF8Ref(TrimDownloadText(AsStringView(substituted.Ref()))));
}

void ClientMirrorDownloadActionParser::ProcessParameterCommand() {
  EMsg::VerboseMessage("ClientMirrorDownloadActionParser::ProcessParameterCommand()");
  CopiedUString<UTF8> definition;
  if (!Substitute(arguments.Ref(), definition)) throw SubstitutionError(lineNumber);
  switch (m_parameters.Add(definition.Ref(), false)) {
    case ActionParameterTable::kAdded:
      return;
    case ActionParameterTable::kMalformed:
      throw ParameterCommandSyntax(lineNumber);
    case ActionParameterTable::kExists:
      throw ParameterExists(lineNumber);
    default:
      throw ParameterTranscode(lineNumber);
  }
}

bool ClientMirrorDownloadActionParser::NeedToDownloadFiles(DownloadList& list, int speedUpMode) {
  DownloadListRelator relator(list);
  TemporaryCpuKick kick(speedUpMode);
  DownloadHashMismatchErrorInfo mismatch(lineNumber);
  bool missing = false;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    DownloadFileInfo& entry = list.GetDownloadFileInfo(i);
    RelatedFilenameInfo const& info = relator.infos[i];
    if (!entry.Required() || info.synonym || info.sameName) continue;
    std::string const workName = info.GetDownloadWorkName();
    // Work names come from hash texts that relevance may have produced: one that is no plain
    // file name is refused before it names a file.
    if (!IsSingleNameComponent(workName)) throw DownloadNameError(lineNumber);
    FileLocation const work = MakeSafeSubLocationNoFollow(m_downloadFolder, UTF8Ref(workName));
    if (!ItemExists(work)) {
      if (info.PushTargetFilesIntoPlace(m_downloadFolder, m_namedFolder, FileLocation(), true, false))
        missing = true;
      else
        entry.satisfied = true;
      continue;
    }
    if (info.hashKnown) {
      std::string calculated;
      HashCheck const check = VerifyHash(work, info.hashAlgorithm, info.hashValue, calculated, &kick);
      // A check cut short by the agent's stop proves nothing either way: the file stays.
      if (check == HashCheck::Stopped) {
        missing = true;
        continue;
      }
      if (check != HashCheck::Matches) {
        ForceNonexistenceWithRetry(work, ClientFileRetryLog::The());
        mismatch.AnotherBadHash(calculated, i + 1);
        missing = true;
        continue;
      }
    }
    if (!info.PushTargetFilesIntoPlace(m_downloadFolder, m_namedFolder, work, true, true)) {
      entry.satisfied = true;
      if (info.hashKnown) relator.SetHashVerified(i);
    }
  }
  if (!mismatch.Empty()) throw mismatch;
  return missing;
}

std::uint32_t ClientMirrorDownloadActionParser::PlugInTimeoutSeconds() const {
  return MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_ActionManager_PrefetchPlugInTimeoutSeconds);
}

void ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(std::uint64_t actionId) {
  EMsg::VerboseMessage("ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn()");
  CopiedUString<UTF8> commandLine;
  if (!Substitute(arguments.Ref(), commandLine)) throw ExecutePrefetchPlugInRelevanceFailed(lineNumber);
  std::string const written(AsStringView(arguments.Ref()));
  std::string const action = " (action " + std::to_string(actionId) + ")";
  Log("Starting PrefetchPlugIn 'execute prefetch plug-in' " + written + action);
  if (commandLine.empty()) return;
  std::uint32_t const timeout = PlugInTimeoutSeconds();
  std::uint32_t elapsed = 0;
  std::string program;
  std::int32_t exitCode = 0;
  EvaluationContext* const context = m_context;
  bool const ran = LaunchProgramWithTimeOut(lineNumber, commandLine.Ref(), elapsed, program, exitCode, timeout,
                                            [context] { return context->GetStopRequest(); });
  if (!ran) {
    if (elapsed < timeout) {
      if (!m_context->GetStopRequest()) throw ExecutePrefetchPlugInProcessFailed(lineNumber);
      Log("execute prefetch plug-in command interrupted because ZLNClient is stopping");
      if (MacintoshPlatform::GetOptionValueBoolean(
              BooleanOptionId::ZLNClient_ActionManager_SpecialPrefetchPlugInInterruptedRetry))
        throw ExecutePrefetchPlugInInterrupted(lineNumber);
      throw ExecutePrefetchPlugInProcessFailed(lineNumber);
    }
    std::string const name = LastComponent(program);
    std::string digest;
    try {
      digest = PlugInDigest(program);
    } catch (...) {
      digest.clear();
    }
    BlackListPlugin({name, digest});
    std::string const extra =
        digest.empty() ? std::string(" ") : std::string(" hash of '") + DefaultNonSecurityHashName() + "' ";
    Log("'execute prefetch plug-in' didn't complete within " + std::to_string(timeout) +
        " seconds. Black listing plug-ins matching the" + extra + "name of '" + name + "' until agent is restarted.");
    throw ExecutePrefetchPlugInTakesTOOLONG(lineNumber);
  }
  if (elapsed < 3)
    Log("execute prefetch plug-in command completed.  It took " + std::to_string(elapsed) + " seconds.");
  else
    Log("Warning: execute prefetch plug-in command taking more than 2 seconds to complete.  It took " +
        std::to_string(elapsed) + " seconds.");
  if (exitCode != 0) {
    Log("Hard failure exit code 'execute prefetch plug-in' " + written + action + " Exited with exit code of " +
        std::to_string(exitCode));
    throw ExecutePrefetchPlugInHardError(lineNumber);
  }
}

FileLocation TemporaryClientDataFileLocation(std::string const& base) {
  RequireMainThread();
  std::string const name = "__" + base + std::to_string(g_temporaryCounter.fetch_add(1));
  FileLocation location = MakeSafeSubLocationNoFollow(StoragePath::GetDataLocation(), UTF8Ref(name));
  ForceNonexistenceWithRetry(location, ClientFileRetryLog::The());
  return location;
}

FileRemover::~FileRemover() {
  try {
    ForceNonexistenceWithRetry(m_location, ClientFileRetryLog::The());
  } catch (...) {
  }
}
