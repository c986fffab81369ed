#pragma once
// ActionShellParser: the action-script language. A script is a sequence of command lines, each
// beginning with one of the 95 keywords of the command table; the parser reads one command at a
// time (GetCommand), then applies the conditional-block and prefetch-block rules to it
// (ProcessBlockControl), which tells the caller whether to execute it. It runs nothing itself:
// the executor and the download-list builder derive from it and override the three hooks
// (EvaluateCondition, EvaluateRelevanceAsString, NeedToDownloadFiles).
//
// Scripts arrive in signed action messages from the server: every loop here moves forward
// through the text, and the only state that grows with it, the stack of open "if" chains, grows
// by three bytes per "if" line at most.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Actions/Scripts/ArgParser.h"
#include "Core/ExtensibleArray.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileVersion.h"

class DownloadList;
class UnknownCommandBehavior;

// One open if-chain.
struct BlockItem {
  // The lines of the current branch run.
  bool inTrueBlock = false;
  // A branch of this chain was taken already, or the chain sits in a branch that does not run.
  bool consumed = false;
  bool processedElse = false;
};

// The open if-chains, innermost last. Each answer is about the innermost and is true when no
// chain is open.
class BlockList {
 public:
  bool InTrueBlock() const { return m_items.IsEmpty() || Top().inTrueBlock; }
  bool Consumed() const { return m_items.IsEmpty() || Top().consumed; }
  bool ProcessedElse() const { return m_items.IsEmpty() || Top().processedElse; }
  bool IsEmpty() const { return m_items.IsEmpty(); }
  std::uint32_t Count() const { return m_items.Count(); }

  void Push(BlockItem item) { m_items.Add(item); }
  // The innermost chain, removed; the list must not be empty.
  BlockItem Pop();
  void Clear() { m_items.ReleaseAll(); }

 private:
  BlockItem const& Top() const { return m_items[m_items.Count() - 1]; }

  ExtensibleArray<BlockItem, 1> m_items;
};

class ActionShellParser {
 public:
  enum CommandType : std::int32_t {
    CmdNone = 0,
    CmdDelete = 1,
    CmdCopy = 2,
    CmdMove = 3,
    CmdRegSet = 4,
    CmdRegDelete = 5,
    CmdCorvaneDelete = 6,
    CmdEnableGathering = 7,
    CmdPauseWhile = 8,
    CmdCorvaneClose = 9,
    CmdCorvaneRestore = 10,
    CmdBrowseTo = 11,
    CmdDos = 12,
    CmdRun = 13,
    CmdWait = 14,
    CmdScript = 15,
    CmdOpen = 16,
    CmdDownload = 17,
    CmdAppendFile = 18,
    CmdUnsubscribe = 19,
    CmdSiteForceEvaluation = 20,
    CmdSiteGatherSchedulePublisher = 21,
    CmdSiteGatherScheduleManual = 22,
    CmdSiteGatherScheduleDisable = 23,
    CmdSiteGatherScheduleSeconds = 24,
    CmdContinueIf = 25,
    CmdComment = 26,
    CmdSetClock = 27,
    CmdRestart = 28,
    CmdShutdown = 29,
    CmdActionLockIndefinite = 30,
    CmdActionUnlock = 31,
    CmdActionLockUntil = 32,
    CmdActionRequiresRestart = 33,
    CmdActionMayRequireRestart = 34,
    CmdActionRequiresLogin = 35,
    CmdActionParameterQuery = 36,
    CmdSetting = 37,
    CmdSettingDelete = 38,
    CmdAdministratorAdd = 39,
    CmdAdministratorDelete = 40,
    CmdAdministrativeRightsEnable = 41,
    CmdAdministrativeRightsDisable = 42,
    CmdRunDetached = 43,
    CmdWaitDetached = 44,
    CmdRelaySelect = 45,
    CmdArchiveNow = 46,
    CmdExtract = 47,
    CmdUtility = 48,
    CmdDownloadAs = 49,
    CmdDownloadNowAs = 50,
    CmdIf = 51,
    CmdElseIf = 52,
    CmdElse = 53,
    CmdEndIf = 54,
    CmdParameter = 55,
    CmdCreateFileUntil = 56,
    CmdPrefetch = 57,
    CmdCustomSiteSubscribe = 58,
    CmdCustomSiteUnsubscribe = 59,
    CmdRunHidden = 60,
    CmdWaitHidden = 61,
    CmdActionUsesWow64Redirection = 62,
    CmdRegSet64 = 63,
    CmdRegDelete64 = 64,
    CmdScript64 = 65,
    CmdActionLaunchPreferenceLowPriority = 66,
    CmdActionLaunchPreferenceNormalPriority = 67,
    CmdNotifyClient = 68,
    CmdBeginPrefetchBlock = 69,
    CmdAddNohashPrefetchItem = 70,
    CmdAddPrefetchItem = 71,
    CmdEndPrefetchBlock = 72,
    CmdCollectPrefetchItems = 73,
    CmdExecutePrefetchPlugIn = 74,
    CmdExit = 75,
    CmdFolderCreate = 76,
    CmdFolderDelete = 77,
    CmdOverride = 78,
    CmdActionLogCommand = 79,
    CmdActionLogAll = 80,
    CmdClientRestart = 82,
    CmdActionUsesFileEncoding = 83,
    CmdQuarantine = 84,
    CmdAgentInterface = 85,
    CmdResetA2aAgent = 86,
    CmdBinaryNameDelete = 87,
    CmdBinaryNameCopy = 88,
    CmdBinaryNameMove = 89,
    CmdBinaryNameFolderCreate = 90,
    CmdBinaryNameFolderDelete = 91,
    CmdRegKeyDelete = 92,
    CmdRegKeyDelete64 = 93,
    CmdPluginStore = 94,
    CmdClientCertificateRefresh = 95,
    CmdSubscribe = 96,
  };

  // One row of the command table.
  struct CommandEntry {
    // Lower case.
    char const* keyword;
    CommandType type;
    // A row whose byte is 0 is never found by FindCommand.
    std::uint8_t enabled;
    // The command may run while the computer's action lock is on.
    std::uint8_t allowedWhileLocked;
    // The agent version since which the command exists, as four parts.
    std::uint32_t version[4];

    UStringRef<UTF8> Keyword() const;
    WinVersion MinimumVersion() const;
  };

  static constexpr std::uint32_t NumCommands = 95;
  // A line is matched against the rows in this order, so a longer keyword stands before a
  // shorter one it begins with.
  static CommandEntry const commandTable[NumCommands];

  ActionShellParser();
  ActionShellParser(ActionShellParser const&) = delete;
  ActionShellParser& operator=(ActionShellParser const&) = delete;
  virtual ~ActionShellParser();

  // The first enabled row whose keyword begins the text, ignoring ASCII letter case; null when
  // none does.
  virtual CommandEntry const* FindCommand(UStringRef<UTF8> const& text) const;
  // The truth of an "if" or "elseif" condition; this parser takes every one as true.
  virtual bool EvaluateCondition(CopiedUString<UTF8> const& condition);
  // The value of a relevance expression as text; this parser gives nothing.
  virtual void EvaluateRelevanceAsString(UStringRef<UTF8> const& expression, CopiedUString<UTF8>& result);
  // Whether the downloads must be fetched; this parser answers true.
  virtual bool NeedToDownloadFiles(DownloadList& downloads, int count);
  // Back to the start of a script (ResetParser).
  virtual void Reset();

  // Clears the command, the counts, the prefetch flags and the open chains; the minimum
  // version, the restart, shutdown and action-lock flags and the argument text stay.
  void ResetParser();

  // Reads the next command and moves the text past it: true when one was read, false when only
  // white space remains. A line that no row begins throws UnknownCommand with the line in
  // `arguments`, the text already past it.
  bool GetCommand(UStringRef<UTF8>& text);
  // The same on a string, which holds the remaining text afterwards, also after an error.
  bool GetCommand(CopiedUString<UTF8>& text);

  // Applies the block and prefetch rules to the command just read: true when the caller must
  // not execute it (a block command, or a line of a branch that does not run, whose body is
  // skipped). `skippedLines` grows by the body lines skipped. The two flags are set when the
  // line is an item of the action's download list, or an "add prefetch item" whose text holds
  // a relevance substitution. With `doNotEvaluate` the conditions are taken as true.
  bool ProcessBlockControl(UStringRef<UTF8>& text, std::uint16_t& skippedLines, bool& downloadItem,
                           bool& relevancePrefetchItem, bool doNotEvaluate);
  bool ProcessBlockControl(CopiedUString<UTF8>& text, std::uint16_t& skippedLines, bool& downloadItem,
                           bool& relevancePrefetchItem, bool doNotEvaluate);

  // The next physical line, without its break (CR, LF, CR LF or LF CR); false at the end.
  bool GetLine(UStringRef<UTF8>& text, UStringRef<UTF8>& line);
  // Whether `arguments` holds a relevance expression in braces; throws
  // RelevanceSubstitutionSyntaxError for one that is never closed.
  bool ContainsRelevance() const;
  // Skip the body of the current "createfile until" or "override" command.
  void SkipCreateFile(UStringRef<UTF8>& text, std::uint16_t& skippedLines);
  void SkipOverride(UStringRef<UTF8>& text, std::uint16_t& skippedLines);

  // The keyword of the current command, or "unknown".
  UStringRef<UTF8> GetCommandName() const;

  // The type of the row whose keyword equals the text ignoring ASCII letter case.
  static bool KeywordToCommandType(UStringRef<UTF8> const& keyword, CommandType& type);
  // The line count of the whole script, bodies of "createfile until" and "override" included.
  // Unrecognised lines count as lines; a body without its end throws.
  static std::uint16_t GetNumberOfActionLines(UStringRef<UTF8> const& script);
  // The script's lines: each command's line trimmed of ASCII white space, the body lines of
  // "createfile until" and "override" as they stand. An unrecognised line is kept when the
  // behaviour lets it be ignored; otherwise its UnknownCommand passes on.
  static void BuildCommandLineList(UStringRef<UTF8> const& script, std::vector<CopiedUString<UTF8>>& lines,
                                   UnknownCommandBehavior const& behavior);
  // Whether every line of the script, in every branch, is a command that may run while the
  // action lock is on; a "createfile until" or "override" line fails the script.
  static bool ShellCommandsAllowedWhileLocked(UStringRef<UTF8> const& script);

  // Every command and every GetLine line read; the line of every syntax error.
  std::uint16_t lineNumber = 0;
  // The script lines so far that are items of the action's download list (kept by the caller).
  std::uint32_t downloadItemCount = 0;
  ArgParser argParser;
  // The current command's keyword as the table writes it.
  UStringRef<UTF8> keyword;
  // The highest version of the commands read so far.
  WinVersion minimumVersion;
  BlockList blocks;
  bool hasPrefetchBlock = false;
  bool inPrefetchBlock = false;
  // A command other than a comment was read.
  bool sawCommand = false;
  bool sawShutdown = false;
  bool sawRestart = false;
  bool sawActionLock = false;
  CommandType commandType = CmdNone;
  // The current command's text after its keyword and one space.
  CopiedUString<UTF8> arguments;

 private:
  // Reads the body lines of the current "createfile until" or "override", each appended to
  // `lines` when given.
  void ReadCreateFileBody(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                          std::vector<CopiedUString<UTF8>>* lines);
  void ReadOverrideBody(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                        std::vector<CopiedUString<UTF8>>* lines);
  // One body line, counted and kept; false at the end of the text.
  bool ReadBodyLine(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                    std::vector<CopiedUString<UTF8>>* lines, UStringRef<UTF8>& line);
  void ApplyConditional();
  bool EvaluateIfRunning(bool enclosingRuns);

  bool m_doNotEvaluate = false;
};
