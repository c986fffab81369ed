/*
 * Filters troubleshooting messages by level and appends those that pass to a size-rotated text
 * file. Event functions go through Passes, which compares the level with the configured detail,
 * and then WriteLine, which adds the time and keeps the message on one line. Configuration and
 * messages share the one state object behind State(). Functions that must build their text first
 * call Passes themselves, so that a filtered message costs little; the others leave the test to
 * Write. SetLogDetail or Configure has to run before anything is written, since the detail starts
 * at 0.
 */
#include "Client/Logging/DebugLog/EMsg.h"

#include <atomic>
#include <cstring>

#include "Client/Settings/Options/OptionValues.h"
#include "Core/MainThread.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Files/LogRotation.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

// Only the detail level is read off the main thread: the level test comes before the thread
// check, and the file and size are touched only once the check has passed.
struct DebugLogState {
  // Relaxed order is enough because no other data is published through this value: a thread that
  // reads it and is not the main thread never goes on to the file or size.
  std::atomic<std::uint32_t> detail{0};
  std::uint32_t size = 0;
  FileLocation file;
};

// The state is built at the first call, so code that runs during static initialization can already
// use it.
DebugLogState& State() {
  static DebugLogState state;
  return state;
}

// The level test, the thread check and the file test must stay in this order, because the file and
// size are not protected against other threads. With detail 10, messages of level 9 and 10 pass
// and one of level 20 does not.
bool Passes(std::uint32_t level) {
  DebugLogState const& state = State();
  std::uint32_t const detail = state.detail.load(std::memory_order_relaxed);
  // The test for 0 is needed on its own: GenericMessage takes its level from the caller, and a
  // level of 0 would otherwise pass while the log is off.
  if (detail == 0 || detail < level) return false;
  RequireMainThread();
  return !state.file.empty() && state.size != 0;
}

// Does not look at the level, so callers must have had true from Passes first; otherwise a line
// could go out with the log off or no file set.
void WriteLine(std::string_view message) {
  RequireMainThread();
  try {
    auto const time = TimeToText(Instant::Now(), TimeZone::Local());
    std::string line(time.c_str());
    line += ' ';
    // One line per message: a line break in a site's name, a file name or a copied client-log
    // entry would otherwise start a line that reads as a message of its own.
    std::size_t const start = line.size();
    // Only the part from start on is cleaned, which leaves the time as it was formatted. Each
    // break character becomes one space, so a message "a\r\nb" is written with two spaces between
    // a and b.
    line += message;
    for (std::size_t i = start; i < line.size(); ++i)
      if (line[i] == '\r' || line[i] == '\n') line[i] = ' ';
    line += " \n";
    DebugLogState const& state = State();
    WriteWithLogRotation(state.file, state.size, UTF8Ref(line));
  } catch (...) {
    // A troubleshooting log must never take the agent down with it: the message is lost.
  }
}

// The overloads join their pieces with single spaces, and only after the gate, so a filtered
// message allocates nothing here.
void Write(std::uint32_t level, std::string_view s1) {
  if (!Passes(level)) return;
  WriteLine(s1);
}

void Write(std::uint32_t level, std::string_view s1, std::string_view s2) {
  if (!Passes(level)) return;
  std::string text(s1);
  text += ' ';
  text += s2;
  WriteLine(text);
}

void Write(std::uint32_t level, std::string_view s1, std::string_view s2, std::string_view s3) {
  if (!Passes(level)) return;
  std::string text(s1);
  text += ' ';
  text += s2;
  text += ' ';
  text += s3;
  WriteLine(text);
}

// The result is either the caller's view or a literal. It owns nothing, so it is good only as long
// as the caller's text.
std::string_view OrNoSite(std::string_view name) { return name.empty() ? std::string_view("<no site>") : name; }
std::string_view OrNoFile(std::string_view name) { return name.empty() ? std::string_view("<no file>") : name; }

// The view points into the referenced text. Taken from a temporary inside a call's argument, it
// stays valid until that call returns; it must not be kept in a variable beyond that.
std::string_view View(UStringRef<UTF8> const& text) { return AsStringView(text); }

// The empty many-component version has every component zero.
bool IsEmptyManyVersion(std::string_view text) {
  // The text is judged by its characters, not parsed: "" and "0.0.0" count as empty, while "0.1.0"
  // stops at the 1 and does not.
  for (char const c : text)
    if (c != '0' && c != '.') return false;
  return true;
}

// A configured detail includes every level up to it: 9 shows gathering but not debug messages, and
// 500 shows download debugging but not verbose ones. GetUDPMessagesEnabled and
// GetRelaySelectMessageEnabled compare with plain numbers, so changing kDebug or kRelay means
// looking at them as well.
enum Level : std::uint32_t {
  kStartup = 1,
  kMasthead = 2,
  kState = 3,
  kRelay = 4,
  kReport = 5,
  kGather = 9,
  kDebug = 10,
  kResume = 20,
  kNetwork = 100,
  kDownloadDebug = 500,
  kVerbose = 1000,
  kTiming = 2000,
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Configuration and gates.

void EMsg::SetLogDetail() {
  RequireMainThread();
  using namespace MacintoshPlatform;
  std::uint32_t const detail = GetOptionValueNumeric(NumericOptionId::ZLNClient_EMsg_Detail);
  if (detail == 0) {
    // Closing the gate is enough to stop the log. The size and file options are not read, and
    // earlier values stay in the state unused.
    State().detail.store(0, std::memory_order_relaxed);
    return;
  }
  Configure(detail, GetOptionValueNumeric(NumericOptionId::ZLNClient_EMsg_MaxSize),
            ::FileLocation(GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_EMsg_File)));
}

void EMsg::Configure(std::uint32_t detail, std::uint32_t size, FileLocation const& file) {
  DebugLogState& state = State();
  // The detail may be stored ahead of the size and file because another thread that sees the new
  // value early is stopped by the thread check before it could read them.
  state.detail.store(detail, std::memory_order_relaxed);
  if (detail == 0) return;
  state.size = size;
  // Paths are case-sensitive here: a name differing only in letter case is another file.
  if (!(file.Path() == state.file.Path())) state.file = file;
}

std::uint32_t EMsg::GetLogDetail() { return State().detail.load(std::memory_order_relaxed); }

// Gives a copy, so the result stays valid after a later Configure. A detail that is not 0 does not
// promise a path: it is still empty when no file was configured.
std::string EMsg::GetLogFilePath() {
  if (EMsg::GetLogDetail() == 0) return std::string();
  return std::string(View(State().file.Path()));
}

// True from detail 10 on, the level of debug messages. Like the relay gate below, which opens at
// 4, it looks at the detail alone, so it can be true although no file is set.
bool EMsg::GetUDPMessagesEnabled() { return EMsg::GetLogDetail() > 9; }
bool EMsg::GetRelaySelectMessageEnabled() { return EMsg::GetLogDetail() > 3; }

// The one function here whose level comes from the caller. Level 0 is written at any detail other
// than 0.
void EMsg::GenericMessage(std::string_view name, std::string_view text, std::uint32_t level) {
  Write(level, name, text);
}

// ---------------------------------------------------------------------------------------------
// Level 1.

void EMsg::Starting(std::string_view version) { Write(kStartup, "Starting client version", version); }

void EMsg::LowerThanMinimumOSLevel(std::string_view minimumSystem) {
  // Checked here because the text is joined before WriteLine is called, and WriteLine has no gate.
  if (!Passes(kStartup)) return;
  WriteLine("Zelnor requires a minimum of " + std::string(minimumSystem) + " to operate");
}

void EMsg::DoesntHaveRequiredPermissions() {
  Write(kStartup, "Zelnor needs a minimal set of access privileges to operate.");
}
void EMsg::StorageCreationError() { Write(kStartup, "Cannot create local working directory."); }
void EMsg::FailedToLoadActionSite() { Write(kStartup, "FailedToLoadActionSite"); }
void EMsg::UnexpectedEvaluationException() { Write(kStartup, "UnexpectedEvaluationException"); }
void EMsg::DiskFullError() { Write(kStartup, "DiskFullError"); }
void EMsg::FilePermissionError() { Write(kStartup, "FilePermissionError"); }
void EMsg::UnexpectedError() { Write(kStartup, "UnexpectedError"); }
void EMsg::MissingRegistrationUrl() { Write(kStartup, "MissingRegistrationUrl"); }

// ---------------------------------------------------------------------------------------------
// Level 2.

void EMsg::MessageLoadSiteFailed(std::string_view siteName, std::string_view) {
  Write(kMasthead, "MessageLoadSiteFailed", siteName);
}
void EMsg::FailedToLoadSite(std::string_view siteName, std::string_view) {
  Write(kMasthead, "FailedToLoadSite", siteName);
}
void EMsg::MastheadNotRelevant(std::string_view siteName, std::string_view) {
  Write(kMasthead, "MastheadNotRelevant", siteName);
}
void EMsg::MastheadNotRelevant() { Write(kMasthead, "MastheadNotRelevant"); }
void EMsg::MastheadLoadFailure() { Write(kMasthead, "MastheadLoadFailure"); }
void EMsg::MastheadIncompatible() { Write(kMasthead, "MastheadIncompatible"); }
void EMsg::MastheadBadAssert() { Write(kMasthead, "MastheadBadAssert"); }
void EMsg::MastheadInvalidSignature() { Write(kMasthead, "MastheadInvalidSignature"); }
void EMsg::MastheadInvalidSignature(std::string_view text) { Write(kMasthead, "MastheadInvalidSignature", text); }
void EMsg::FormatError() { Write(kMasthead, "FormatError"); }
void EMsg::FileIOError() { Write(kMasthead, "FileIOError"); }
void EMsg::ActionError(std::string_view text) { Write(kMasthead, "ActionError", text); }
void EMsg::ReplaceMastheadFailed() { Write(kMasthead, "ReplaceMastheadFailed"); }

// ---------------------------------------------------------------------------------------------
// Level 3.

void EMsg::SetStateRunning() { Write(kState, "Running"); }
void EMsg::Pausing() { Write(kState, "Pausing"); }
void EMsg::Resuming() { Write(kState, "Resuming"); }
void EMsg::SiteSynchronization(std::string_view text1, std::string_view text2) {
  Write(kState, "SiteSynchronization:", text1, text2);
}
void EMsg::DownloadSuccess(std::string_view text1, std::string_view text2) {
  Write(kState, "Download success:", text1, text2);
}
void EMsg::DownloadError(std::string_view text1, std::string_view text2) {
  Write(kState, "Download error:", text1, text2);
}

// ---------------------------------------------------------------------------------------------
// Level 4.

void EMsg::RelaySelect(std::string_view text) { Write(kRelay, "Relay Selection: ", text); }
// The label ends in a space and Write adds another, so "a" and "b" give "Relay Selection:  a b"
// with two spaces after the colon. Anything that searches the log for this text has to allow for
// that.
void EMsg::RelaySelect(std::string_view text1, std::string_view text2) {
  Write(kRelay, "Relay Selection: ", text1, text2);
}
void EMsg::RelayAuthentication(std::string_view text) { Write(kRelay, "Relay Authentication: ", text); }

// ---------------------------------------------------------------------------------------------
// Level 5.

void EMsg::PostReportError(std::string_view text) { Write(kReport, "PostReportError", text); }
void EMsg::RegistrationFailed() { Write(kReport, "RegistrationFailed"); }
void EMsg::Unregistered() { Write(kReport, "Running Unregistered"); }
void EMsg::EvaluationSideLinedFile(FileLocation const& file) {
  // Write tests the level again; this early test spares taking the name out of the location when
  // the message would be dropped.
  if (!Passes(kReport)) return;
  Write(kReport, "SideLined file:", View(file.Name().Ref()));
}
void EMsg::EvaluationUnSideLinedFile(FileLocation const& file) {
  if (!Passes(kReport)) return;
  Write(kReport, "UnSideLined file:", View(file.Name().Ref()));
}

// ---------------------------------------------------------------------------------------------
// Level 9.

void EMsg::GatheringFromSite(std::string_view siteName) { Write(kGather, "GatheringFromSite", siteName); }

void EMsg::GatherSiteFile(std::string_view name, std::string_view folderText, FileName const& fileName) {
  if (!Passes(kGather)) return;
  // Folder and file name are joined without a separator, so folderText has to end with its own:
  // "abc/" and "d" give "abc/d". The joined string is a temporary that lives until Write returns.
  Write(kGather, name, std::string(folderText) + std::string(View(fileName.Ref())));
}

// ---------------------------------------------------------------------------------------------
// Level 10.

void EMsg::DebugMessage(std::string_view text) { Write(kDebug, "DebugMessage", text); }
void EMsg::DebugMessage(std::string_view text1, std::string_view text2) {
  Write(kDebug, "DebugMessage ", text1, text2);
}
void EMsg::DebugMessage(std::string_view text, FileLocation const& location) {
  // The display path is worked out only for a message that will be written.
  if (!Passes(kDebug)) return;
  Write(kDebug, "DebugMessage ", text, View(location.GetDisplayPath().Ref()));
}
void EMsg::DebugMessage(std::string_view text, FileName const& name) {
  Write(kDebug, "DebugMessage ", text, View(name.Ref()));
}

void EMsg::DebugL8Message(char const* text) {
  // The gate comes before the null test, so a call from the wrong thread at a sufficient detail
  // ends the process even when the text is null.
  if (!Passes(kDebug) || text == nullptr) return;
  try {
    AutoUString<UTF8> const converted =
        MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(text, text + std::strlen(text)));
    Write(kDebug, "DebugMessage", View(converted.Ref()));
  } catch (...) {
    // A text that cannot be converted is not worth a failure of the caller.
  }
}

// Command 12 with arguments 1 and 0 gives "NewCommandArrived 12 1 0 (used)", or "(not used)" at
// the end when used is false.
void EMsg::NewCommandArrived(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2, bool used) {
  if (!Passes(kDebug)) return;
  WriteLine("NewCommandArrived " + std::to_string(command) + " " + std::to_string(argument1) + " " +
            std::to_string(argument2) + (used ? " (used)" : " (not used)"));
}

void EMsg::NewCommandUsed(std::uint32_t command, std::uint32_t argument1, std::uint32_t argument2) {
  if (!Passes(kDebug)) return;
  WriteLine("NewCommandArrived " + std::to_string(command) + " " + std::to_string(argument1) + " " +
            std::to_string(argument2));
}

void EMsg::ActionDebugMessage(std::uint64_t actionId, std::string_view text) {
  if (!Passes(kDebug)) return;
  WriteLine("ActionDebugMessage: (action:" + std::to_string(actionId) + ") " + std::string(text));
}

void EMsg::NewActionSiteVersion(std::uint32_t version, std::string_view manyVersion) {
  if (!Passes(kDebug)) return;
  // Exactly one of the two versions is written. Version 5 with "0.0" gives "New action site
  // version 5"; with "0.0.3" the 5 is left out and the dotted text is written.
  if (IsEmptyManyVersion(manyVersion))
    WriteLine("New action site version " + std::to_string(version));
  else
    WriteLine("New action site many version " + std::string(manyVersion));
}

void EMsg::ActionDownloadSafeLog(std::string_view text, std::uint64_t actionId) {
  // The two branches differ in level as well as in text: with an action id the message needs
  // detail 500, without one it needs only 10. At detail 10 a message about action 7 is therefore
  // dropped, while the same text with id 0 is written.
  if (actionId != 0)
    DownloadDebug(text, actionId);
  else
    DebugMessage(text);
}

// ---------------------------------------------------------------------------------------------
// Level 20.

void EMsg::EvaluationSuspend(std::string_view siteName, std::string_view fileName, std::uint32_t offset,
                             bool actionSite) {
  if (!Passes(kResume)) return;
  // An empty site name, file "abc" and offset 12 end the line with "<no site>, abc, offset = 12";
  // the placeholders keep the fields in place when a name is empty. The closing remark is added
  // only for the action site.
  std::string text = "Evaluation stopped, saving site and file: ";
  text += OrNoSite(siteName);
  text += ", ";
  text += OrNoFile(fileName);
  text += ", offset = ";
  text += std::to_string(offset);
  if (actionSite) text += " (Action site resume point)";
  WriteLine(text);
}

void EMsg::EvaluationSuspendSkipping(std::uint32_t until, std::uint64_t now) {
  if (!Passes(kResume)) return;
  // Both numbers are printed as given; nothing is compared or converted here, so the decision to
  // skip lies with the caller.
  WriteLine("Evaluation resume skipping until " + std::to_string(until) + " (now at " + std::to_string(now) + ")");
}

void EMsg::EvaluationResumeSkipSite(std::string_view siteName) {
  Write(kResume, "Evaluation resuming, skipping site:", OrNoSite(siteName));
}
void EMsg::EvaluationResumeSkipFile(std::string_view fileName) {
  Write(kResume, "Evaluation resuming, skipping file:", OrNoFile(fileName));
}
void EMsg::EvaluationResumeAtSite(std::string_view siteName) {
  Write(kResume, "Evaluation resuming at site:", OrNoSite(siteName));
}
void EMsg::EvaluationResumeAtFile(std::string_view fileName) {
  Write(kResume, "Evaluation resuming at file:", OrNoFile(fileName));
}
void EMsg::EvaluationResumeSiteNotMarked(std::string_view siteName) {
  Write(kResume, "Evaluation resume postponed, site not marked for evaluation:", OrNoSite(siteName));
}
void EMsg::EvaluationResumeAtOffset(std::uint64_t offset) {
  // The early test avoids turning the offset into text for a dropped message. The temporary string
  // outlives the call to Write, which takes only a view of it.
  if (!Passes(kResume)) return;
  Write(kResume, "Evaluation resuming at", std::to_string(offset));
}
void EMsg::EvaluationResumeNoSite() {
  Write(kResume, "Evaluation resuming, Saved site not found or changed, resuming at start of site loop");
}
void EMsg::EvaluationResumeNoFile() {
  Write(kResume, "Evaluation resuming, Saved file not found or changed, resuming at start of file loop");
}
void EMsg::ResetResumeState() { Write(kResume, "Evaluation resume state reset"); }

// ---------------------------------------------------------------------------------------------
// Level 100 and beyond.

void EMsg::ConnectionEvent() { Write(kNetwork, "Client detected possible network connection event."); }

void EMsg::DownloadDebug(std::string_view text, std::uint64_t actionId) {
  // Also reached through ActionDownloadSafeLog, which never passes an id of 0; a direct caller
  // may, and then "(action 0)" is written.
  if (!Passes(kDownloadDebug)) return;
  WriteLine("Download debug (action " + std::to_string(actionId) + ") " + std::string(text));
}

void EMsg::VerboseMessage(std::string_view text) { Write(kVerbose, "VerboseMessage", text); }

void EMsg::EvaluationFinishedSite(std::string_view siteName) {
  // Tested ahead of the gate, so an empty name returns at once on any thread, without the
  // main-thread check.
  if (siteName.empty()) return;
  Write(kTiming, "Evaluation complete for site:", siteName);
}

void EMsg::EvaluationFileTime(std::string_view text1, std::string_view text2) {
  if (text1.empty() || text2.empty()) return;
  // There is no fixed label: text1 stands first in the message and has to say what text2 measures.
  Write(kTiming, text1, text2);
}
