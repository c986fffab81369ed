#include "Client/Actions/Scripts/ActionShellParser.h"

#include <cstring>

#include "Client/Actions/Scripts/BracedRelevance.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "Core/Ascii/Ascii.h"
#include "Strings/StringOperations.h"

namespace {

using Text = UStringRef<UTF8>;

bool IsAsciiWhite(unsigned char c) { return Ascii::WhiteSpace().Contains(c); }
bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

Text Trimmed(Text text) { return TrimTrailingAsciiWhitespace(TrimLeadingAsciiWhitespace(text)); }

// The first CR or LF, or the end.
unsigned char const* LineEnd(Text text) {
  unsigned char const* p = text.begin();
  while (p < text.end() && !IsLineBreak(*p)) ++p;
  return p;
}

// Keywords are lower case; the text may be in any.
bool StartsWithKeyword(Text text, char const* keyword) { return StartsWithIgnoringCase(text, UTF8Ref(keyword)); }

bool EqualsKeyword(Text text, char const* keyword) {
  return text.size() == std::strlen(keyword) && StartsWithKeyword(text, keyword);
}

// The line that ends an override block: longer than the overridden keyword, beginning with it
// in any letter case, and with white space after it.
bool EndsOverrideBlock(char const* keyword, Text line) {
  std::size_t const length = std::strlen(keyword);
  return line.size() > length && StartsWithKeyword(line, keyword) && IsAsciiWhite(line[length]);
}

// Puts the remaining text of a view back into the string when the scope ends, also by an
// exception.
class CopyBackInScope {
 public:
  explicit CopyBackInScope(CopiedUString<UTF8>& string) : m_string(string), m_view(string.Ref()) {}
  CopyBackInScope(CopyBackInScope const&) = delete;
  CopyBackInScope& operator=(CopyBackInScope const&) = delete;
  ~CopyBackInScope() {
    try {
      CopiedUString<UTF8> rest(m_view);
      m_string = rest;
    } catch (...) {
      // Only an allocation can fail here; the string then keeps the whole text.
    }
  }
  Text& View() { return m_view; }

 private:
  CopiedUString<UTF8>& m_string;
  Text m_view;
};

}  // namespace

using Cmd = ActionShellParser;

ActionShellParser::CommandEntry const ActionShellParser::commandTable[NumCommands] = {
    {"delete", Cmd::CmdDelete, 1, 0, {0, 0, 0, 0}},
    {"copy", Cmd::CmdCopy, 1, 0, {0, 0, 0, 0}},
    {"move", Cmd::CmdMove, 1, 0, {0, 0, 0, 0}},
    {"folder create", Cmd::CmdFolderCreate, 1, 0, {7, 2, 1, 410}},
    {"folder delete", Cmd::CmdFolderDelete, 1, 0, {7, 2, 1, 410}},
    {"regset64", Cmd::CmdRegSet64, 1, 0, {6, 0, 0, 0}},
    {"regdelete64", Cmd::CmdRegDelete64, 1, 0, {6, 0, 0, 0}},
    {"regkeydelete64", Cmd::CmdRegKeyDelete64, 1, 0, {9, 5, 12, 0}},
    {"regkeydelete", Cmd::CmdRegKeyDelete, 1, 0, {9, 5, 12, 0}},
    {"script64", Cmd::CmdScript64, 1, 0, {6, 0, 0, 0}},
    {"regset", Cmd::CmdRegSet, 1, 0, {0, 0, 0, 0}},
    {"regdelete", Cmd::CmdRegDelete, 1, 0, {0, 0, 0, 0}},
    {"corvane delete", Cmd::CmdCorvaneDelete, 1, 0, {0, 0, 0, 0}},
    {"pause while", Cmd::CmdPauseWhile, 1, 0, {0, 0, 0, 0}},
    {"enable gathering", Cmd::CmdEnableGathering, 1, 0, {0, 0, 0, 0}},
    {"corvane close", Cmd::CmdCorvaneClose, 1, 0, {0, 0, 0, 0}},
    {"corvane restore", Cmd::CmdCorvaneRestore, 1, 0, {0, 0, 0, 0}},
    {"browse to", Cmd::CmdBrowseTo, 1, 0, {0, 0, 0, 0}},
    {"dos", Cmd::CmdDos, 1, 0, {0, 0, 0, 0}},
    {"runhidden", Cmd::CmdRunHidden, 1, 0, {6, 0, 0, 0}},
    {"waithidden", Cmd::CmdWaitHidden, 1, 0, {6, 0, 0, 0}},
    {"rundetached", Cmd::CmdRunDetached, 1, 0, {0, 0, 0, 0}},
    {"waitdetached", Cmd::CmdWaitDetached, 1, 0, {0, 0, 0, 0}},
    {"run", Cmd::CmdRun, 1, 0, {0, 0, 0, 0}},
    {"wait", Cmd::CmdWait, 1, 0, {0, 0, 0, 0}},
    {"override", Cmd::CmdOverride, 1, 0, {8, 2, 531, 0}},
    {"script", Cmd::CmdScript, 1, 0, {0, 0, 0, 0}},
    {"open", Cmd::CmdOpen, 1, 0, {0, 0, 0, 0}},
    {"download now as", Cmd::CmdDownloadNowAs, 1, 0, {6, 0, 0, 0}},
    {"download as", Cmd::CmdDownloadAs, 1, 0, {6, 0, 0, 0}},
    {"download", Cmd::CmdDownload, 1, 0, {0, 0, 0, 0}},
    {"appendfile", Cmd::CmdAppendFile, 1, 0, {0, 0, 0, 0}},
    {"unsubscribe", Cmd::CmdUnsubscribe, 1, 1, {0, 0, 0, 0}},
    {"//", Cmd::CmdComment, 1, 1, {0, 0, 0, 0}},
    {"site force evaluation", Cmd::CmdSiteForceEvaluation, 1, 0, {0, 0, 0, 0}},
    {"site gather schedule publisher", Cmd::CmdSiteGatherSchedulePublisher, 1, 0, {0, 0, 0, 0}},
    {"site gather schedule manual", Cmd::CmdSiteGatherScheduleManual, 1, 0, {0, 0, 0, 0}},
    {"site gather schedule disable", Cmd::CmdSiteGatherScheduleDisable, 1, 0, {0, 0, 0, 0}},
    {"site gather schedule seconds", Cmd::CmdSiteGatherScheduleSeconds, 1, 0, {0, 0, 0, 0}},
    {"continue if", Cmd::CmdContinueIf, 1, 1, {0, 0, 0, 0}},
    {"set clock", Cmd::CmdSetClock, 1, 1, {0, 0, 0, 0}},
    {"restart", Cmd::CmdRestart, 1, 0, {0, 0, 0, 0}},
    {"shutdown", Cmd::CmdShutdown, 1, 0, {0, 0, 0, 0}},
    {"action lock until", Cmd::CmdActionLockUntil, 1, 1, {0, 0, 0, 0}},
    {"action lock indefinite", Cmd::CmdActionLockIndefinite, 1, 1, {0, 0, 0, 0}},
    {"action log command", Cmd::CmdActionLogCommand, 1, 1, {8, 2, 474, 0}},
    {"action log all", Cmd::CmdActionLogAll, 1, 1, {8, 2, 474, 0}},
    {"action unlock", Cmd::CmdActionUnlock, 1, 1, {0, 0, 0, 0}},
    {"action requires restart", Cmd::CmdActionRequiresRestart, 1, 1, {0, 0, 0, 0}},
    {"action may require restart", Cmd::CmdActionMayRequireRestart, 1, 1, {0, 0, 0, 0}},
    {"action requires login", Cmd::CmdActionRequiresLogin, 1, 1, {0, 0, 0, 0}},
    {"action parameter query", Cmd::CmdActionParameterQuery, 1, 1, {0, 0, 0, 0}},
    {"setting delete", Cmd::CmdSettingDelete, 1, 1, {0, 0, 0, 0}},
    {"setting", Cmd::CmdSetting, 1, 1, {0, 0, 0, 0}},
    {"administrator add", Cmd::CmdAdministratorAdd, 1, 1, {0, 0, 0, 0}},
    {"administrator delete", Cmd::CmdAdministratorDelete, 1, 1, {0, 0, 0, 0}},
    {"administrative rights enable", Cmd::CmdAdministrativeRightsEnable, 1, 1, {0, 0, 0, 0}},
    {"administrative rights disable", Cmd::CmdAdministrativeRightsDisable, 1, 1, {0, 0, 0, 0}},
    {"subscribe", Cmd::CmdSubscribe, 1, 1, {0, 0, 0, 0}},
    {"relay select", Cmd::CmdRelaySelect, 1, 1, {0, 0, 0, 0}},
    {"archive now", Cmd::CmdArchiveNow, 1, 0, {0, 0, 0, 0}},
    {"extract", Cmd::CmdExtract, 1, 0, {0, 0, 0, 0}},
    {"utility", Cmd::CmdUtility, 1, 1, {6, 0, 0, 0}},
    {"if", Cmd::CmdIf, 1, 1, {6, 0, 0, 0}},
    {"elseif", Cmd::CmdElseIf, 1, 1, {6, 0, 0, 0}},
    {"else", Cmd::CmdElse, 1, 1, {6, 0, 0, 0}},
    {"endif", Cmd::CmdEndIf, 1, 1, {6, 0, 0, 0}},
    {"parameter", Cmd::CmdParameter, 1, 1, {6, 0, 0, 0}},
    {"createfile until", Cmd::CmdCreateFileUntil, 1, 0, {6, 0, 0, 0}},
    {"prefetch", Cmd::CmdPrefetch, 1, 0, {6, 0, 0, 0}},
    {"custom site subscribe", Cmd::CmdCustomSiteSubscribe, 1, 1, {6, 0, 0, 0}},
    {"custom site unsubscribe", Cmd::CmdCustomSiteUnsubscribe, 1, 1, {6, 0, 0, 0}},
    {"action uses wow64 redirection", Cmd::CmdActionUsesWow64Redirection, 1, 1, {6, 0, 0, 0}},
    {"action launch preference low-priority", Cmd::CmdActionLaunchPreferenceLowPriority, 1, 0, {6, 0, 0, 0}},
    {"action launch preference normal-priority",
     Cmd::CmdActionLaunchPreferenceNormalPriority,
     1,
     0,
     {6, 0, 0, 0}},
    {"action uses file encoding", Cmd::CmdActionUsesFileEncoding, 1, 1, {9, 5, 5, 0}},
    {"notify client", Cmd::CmdNotifyClient, 1, 1, {6, 0, 14, 0}},
    {"client certificate refresh", Cmd::CmdClientCertificateRefresh, 1, 1, {10, 0, 7, 0}},
    {"client restart", Cmd::CmdClientRestart, 1, 1, {8, 2, 30000, 0}},
    {"begin prefetch block", Cmd::CmdBeginPrefetchBlock, 1, 1, {7, 2, 1, 72}},
    {"add nohash prefetch item", Cmd::CmdAddNohashPrefetchItem, 1, 0, {7, 2, 1, 72}},
    {"add prefetch item", Cmd::CmdAddPrefetchItem, 1, 0, {7, 2, 1, 72}},
    {"collect prefetch items", Cmd::CmdCollectPrefetchItems, 1, 0, {7, 2, 1, 72}},
    {"execute prefetch plug-in", Cmd::CmdExecutePrefetchPlugIn, 1, 0, {7, 2, 1, 72}},
    {"end prefetch block", Cmd::CmdEndPrefetchBlock, 1, 1, {7, 2, 1, 72}},
    {"exit", Cmd::CmdExit, 1, 1, {8, 0, 0, 0}},
    {"quarantine", Cmd::CmdQuarantine, 1, 1, {9, 5, 5, 0}},
    {"reset a2a agent", Cmd::CmdResetA2aAgent, 1, 1, {9, 5, 5, 0}},
    {"agent interface", Cmd::CmdAgentInterface, 1, 1, {9, 5, 5, 0}},
    {"binary name delete", Cmd::CmdBinaryNameDelete, 1, 0, {9, 5, 5, 0}},
    {"binary name copy", Cmd::CmdBinaryNameCopy, 1, 0, {9, 5, 5, 0}},
    {"binary name move", Cmd::CmdBinaryNameMove, 1, 0, {9, 5, 5, 0}},
    {"binary name folder create", Cmd::CmdBinaryNameFolderCreate, 1, 0, {9, 5, 5, 0}},
    {"binary name folder delete", Cmd::CmdBinaryNameFolderDelete, 1, 0, {9, 5, 5, 0}},
    {"plugin store", Cmd::CmdPluginStore, 1, 1, {10, 0, 0, 0}},
};

UStringRef<UTF8> ActionShellParser::CommandEntry::Keyword() const { return UTF8Ref(keyword); }

WinVersion ActionShellParser::CommandEntry::MinimumVersion() const {
  return WinVersion(version[0], version[1], version[2], version[3], 4);
}

BlockItem BlockList::Pop() {
  BlockItem const top = Top();
  m_items.Release(std::uint32_t(1));
  return top;
}

ActionShellParser::ActionShellParser() { ResetParser(); }

ActionShellParser::~ActionShellParser() = default;

namespace {

// The table's own lookup, also for the static checks that have no parser to ask.
ActionShellParser::CommandEntry const* FirstEnabledRowBeginning(UStringRef<UTF8> const& text) {
  for (ActionShellParser::CommandEntry const& row : ActionShellParser::commandTable) {
    if (row.enabled == 1 && StartsWithKeyword(text, row.keyword)) return &row;
  }
  return nullptr;
}

}  // namespace

ActionShellParser::CommandEntry const* ActionShellParser::FindCommand(UStringRef<UTF8> const& text) const {
  return FirstEnabledRowBeginning(text);
}

bool ActionShellParser::EvaluateCondition(CopiedUString<UTF8> const&) { return true; }

void ActionShellParser::EvaluateRelevanceAsString(UStringRef<UTF8> const&, CopiedUString<UTF8>&) {}

bool ActionShellParser::NeedToDownloadFiles(DownloadList&, int) { return true; }

void ActionShellParser::Reset() { ResetParser(); }

void ActionShellParser::ResetParser() {
  commandType = CmdNone;
  keyword = UStringRef<UTF8>();
  downloadItemCount = 0;
  lineNumber = 0;
  hasPrefetchBlock = false;
  inPrefetchBlock = false;
  sawCommand = false;
  blocks.Clear();
}

bool ActionShellParser::GetCommand(UStringRef<UTF8>& text) {
  commandType = CmdNone;
  if (text.empty()) return false;
  // Blank lines and indentation before a command are not lines of their own; a rest of white
  // space alone holds no command.
  text = TrimLeadingAsciiWhitespace(text);
  if (text.empty()) return false;
  ++lineNumber;
  unsigned char const* const end = LineEnd(text);
  // The keyword is looked for in this line alone, never in the bytes after its end.
  CommandEntry const* const row = FindCommand(Text(text.begin(), end));
  if (row == nullptr) {
    arguments = Text(text.begin(), end);
    text = TrimLeadingAsciiWhitespace(Text(end, text.end()));
    throw UnknownCommand(lineNumber);
  }
  commandType = row->type;
  keyword = row->Keyword();
  unsigned char const* argumentStart = text.begin() + std::strlen(row->keyword);
  if (argumentStart < end && *argumentStart == ' ') ++argumentStart;
  arguments = Text(argumentStart, end);
  WinVersion const version = row->MinimumVersion();
  if (minimumVersion == WinVersion() || minimumVersion < version) minimumVersion = version;
  if (commandType == CmdCreateFileUntil) {
    // The body keeps its indentation and blank lines: only the line's own break goes.
    unsigned char const* next = end;
    if (next < text.end()) {
      bool const crlf = *next == '\r' && next + 1 < text.end() && next[1] == '\n';
      next += crlf ? 2 : 1;
    }
    text = Text(next, text.end());
  } else {
    text = TrimLeadingAsciiWhitespace(Text(end, text.end()));
  }
  return true;
}

bool ActionShellParser::GetCommand(CopiedUString<UTF8>& text) {
  CopyBackInScope scope(text);
  return GetCommand(scope.View());
}

bool ActionShellParser::GetLine(UStringRef<UTF8>& text, UStringRef<UTF8>& line) {
  if (text.empty()) return false;
  unsigned char const* end = LineEnd(text);
  line = Text(text.begin(), end);
  if (end < text.end()) {
    unsigned char const first = *end++;
    if (end < text.end() && IsLineBreak(*end) && *end != first) ++end;
  }
  text = Text(end, text.end());
  ++lineNumber;
  return true;
}

bool ActionShellParser::ContainsRelevance() const {
  Text const text = arguments.Ref();
  std::uint64_t const size = text.size();
  bool found = false;
  for (std::uint64_t i = 0; i + 1 < size;) {
    if (text[i] != '{') {
      ++i;
      continue;
    }
    if (text[i + 1] == '{') {
      i += 2;
      continue;
    }
    std::optional<std::uint64_t> const close = ClosingBrace(text, i);
    if (!close) throw RelevanceSubstitutionSyntaxError(lineNumber);
    found = true;
    i = *close + 1;
  }
  return found;
}

bool ActionShellParser::ReadBodyLine(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                                     std::vector<CopiedUString<UTF8>>* lines, UStringRef<UTF8>& line) {
  if (!GetLine(text, line)) return false;
  ++skippedLines;
  if (lines != nullptr) lines->emplace_back(line);
  return true;
}

void ActionShellParser::ReadCreateFileBody(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                                           std::vector<CopiedUString<UTF8>>* lines) {
  Text const delimiter = argParser.GetFirstArg(arguments.Ref(), true);
  if (delimiter.empty()) throw MissingCreateFileDelimiter(lineNumber);
  Text line;
  for (;;) {
    if (!ReadBodyLine(text, skippedLines, lines, line)) throw MissingCreateFileEndDelimiter(lineNumber);
    if (line.Contains(delimiter)) return;
  }
}

void ActionShellParser::ReadOverrideBody(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                                         std::vector<CopiedUString<UTF8>>* lines) {
  Text const overridden = argParser.GetFirstArg(arguments.Ref(), true);
  if (overridden.empty()) throw MissingOverrideDelimiter(lineNumber);
  CommandType type = CmdNone;
  if (!KeywordToCommandType(overridden, type) || (type != CmdRun && type != CmdWait))
    throw UnknownOverrideCommand(lineNumber);
  char const* const overriddenKeyword = type == CmdRun ? "run" : "wait";
  Text line;
  for (;;) {
    if (!ReadBodyLine(text, skippedLines, lines, line)) throw MissingOverrideCommandTerminator(lineNumber);
    if (EndsOverrideBlock(overriddenKeyword, Trimmed(line))) return;
  }
}

void ActionShellParser::SkipCreateFile(UStringRef<UTF8>& text, std::uint16_t& skippedLines) {
  ReadCreateFileBody(text, skippedLines, nullptr);
}

void ActionShellParser::SkipOverride(UStringRef<UTF8>& text, std::uint16_t& skippedLines) {
  ReadOverrideBody(text, skippedLines, nullptr);
}

bool ActionShellParser::EvaluateIfRunning(bool enclosingRuns) {
  if (!enclosingRuns) return false;
  if (m_doNotEvaluate) return true;
  return EvaluateCondition(arguments);
}

void ActionShellParser::ApplyConditional() {
  switch (commandType) {
    case CmdIf: {
      bool const runs = EvaluateIfRunning(blocks.InTrueBlock());
      blocks.Push(BlockItem{runs, runs, false});
      break;
    }
    case CmdElseIf: {
      if (blocks.IsEmpty()) throw ElseifWithoutIf(lineNumber);
      if (blocks.ProcessedElse()) throw ElseifAfterElse(lineNumber);
      if (blocks.Pop().consumed) {
        blocks.Push(BlockItem{false, true, false});
      } else {
        bool const runs = EvaluateIfRunning(blocks.InTrueBlock());
        blocks.Push(BlockItem{runs, runs, false});
      }
      break;
    }
    case CmdElse: {
      if (blocks.IsEmpty()) throw ElseWithoutIf(lineNumber);
      if (blocks.ProcessedElse()) throw ElseAfterElse(lineNumber);
      if (blocks.Pop().consumed)
        blocks.Push(BlockItem{false, true, true});
      else
        blocks.Push(BlockItem{blocks.InTrueBlock(), true, true});
      break;
    }
    case CmdEndIf:
      if (blocks.IsEmpty()) throw EndifWithoutIf(lineNumber);
      blocks.Pop();
      break;
    default:
      break;
  }
}

bool ActionShellParser::ProcessBlockControl(UStringRef<UTF8>& text, std::uint16_t& skippedLines,
                                            bool& downloadItem, bool& relevancePrefetchItem,
                                            bool doNotEvaluate) {
  downloadItem = false;
  relevancePrefetchItem = false;
  if (commandType != CmdComment) {
    bool const commandBefore = sawCommand;
    sawCommand = true;
    switch (commandType) {
      case CmdDownload: {
        if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
        downloadItem = true;
        // "download now" and any argument beginning with n fetch at run time.
        ArgParser parser;
        for (Text argument = parser.GetFirstArg(arguments.Ref(), false); !argument.empty();
             argument = parser.GetNextArg(false)) {
          if (argument.front() == 'n') downloadItem = false;
        }
        if (downloadItem) {
          if (hasPrefetchBlock) throw InvalidOutsidePrefetchBlock(lineNumber);
          if (ContainsRelevance()) throw RelevanceSubstitutionNotAllowed(lineNumber);
        }
        break;
      }
      case CmdDownloadAs:
        if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
        if (hasPrefetchBlock) throw InvalidOutsidePrefetchBlock(lineNumber);
        if (ContainsRelevance()) throw RelevanceSubstitutionNotAllowed(lineNumber);
        downloadItem = true;
        break;
      case CmdPrefetch:
        if (hasPrefetchBlock) {
          if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
          throw InvalidOutsidePrefetchBlock(lineNumber);
        }
        downloadItem = true;
        break;
      case CmdBeginPrefetchBlock:
        if (hasPrefetchBlock) throw MultiplePrefetchBlocks(lineNumber);
        if (commandBefore) throw InvalidPrefetchBlockLocation(lineNumber);
        hasPrefetchBlock = true;
        inPrefetchBlock = true;
        break;
      case CmdEndPrefetchBlock:
        if (!inPrefetchBlock) throw MissingBeginPrefetchBlock(lineNumber);
        inPrefetchBlock = false;
        break;
      case CmdAddNohashPrefetchItem:
        if (!inPrefetchBlock) throw InvalidOutsidePrefetchBlock(lineNumber);
        if (ContainsRelevance()) throw RelevanceSubstitutionNotAllowed(lineNumber);
        downloadItem = true;
        break;
      case CmdAddPrefetchItem:
        if (!inPrefetchBlock) throw InvalidOutsidePrefetchBlock(lineNumber);
        if (ContainsRelevance())
          relevancePrefetchItem = true;
        else
          downloadItem = true;
        break;
      case CmdCollectPrefetchItems:
      case CmdExecutePrefetchPlugIn:
        if (!inPrefetchBlock) throw InvalidOutsidePrefetchBlock(lineNumber);
        break;
      case CmdActionParameterQuery:
      case CmdParameter:
        break;
      case CmdIf:
      case CmdElseIf:
      case CmdElse:
      case CmdEndIf:
        m_doNotEvaluate = doNotEvaluate;
        ApplyConditional();
        return true;
      case CmdRestart:
        if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
        sawRestart = true;
        break;
      case CmdShutdown:
        if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
        sawShutdown = true;
        break;
      case CmdActionLockIndefinite:
      case CmdActionUnlock:
      case CmdActionLockUntil:
        if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
        sawActionLock = true;
        break;
      default:
        if (inPrefetchBlock) throw InvalidInsidePrefetchBlock(lineNumber);
        break;
    }
  }
  if (blocks.InTrueBlock()) return false;
  if (commandType == CmdCreateFileUntil) SkipCreateFile(text, skippedLines);
  if (commandType == CmdOverride) SkipOverride(text, skippedLines);
  return true;
}

bool ActionShellParser::ProcessBlockControl(CopiedUString<UTF8>& text, std::uint16_t& skippedLines,
                                            bool& downloadItem, bool& relevancePrefetchItem,
                                            bool doNotEvaluate) {
  CopyBackInScope scope(text);
  return ProcessBlockControl(scope.View(), skippedLines, downloadItem, relevancePrefetchItem, doNotEvaluate);
}

UStringRef<UTF8> ActionShellParser::GetCommandName() const {
  for (CommandEntry const& row : commandTable) {
    if (row.type == commandType) return row.Keyword();
  }
  return UTF8Ref("unknown");
}

bool ActionShellParser::KeywordToCommandType(UStringRef<UTF8> const& text, CommandType& type) {
  for (CommandEntry const& row : commandTable) {
    if (EqualsKeyword(text, row.keyword)) {
      type = row.type;
      return true;
    }
  }
  return false;
}

std::uint16_t ActionShellParser::GetNumberOfActionLines(UStringRef<UTF8> const& script) {
  ActionShellParser parser;
  Text text = script;
  std::uint16_t skipped = 0;
  for (;;) {
    try {
      if (!parser.GetCommand(text)) break;
    } catch (UnknownCommand const&) {
      continue;
    }
    if (parser.commandType == CmdCreateFileUntil) parser.SkipCreateFile(text, skipped);
    if (parser.commandType == CmdOverride) parser.SkipOverride(text, skipped);
  }
  return parser.lineNumber;
}

void ActionShellParser::BuildCommandLineList(UStringRef<UTF8> const& script,
                                             std::vector<CopiedUString<UTF8>>& lines,
                                             UnknownCommandBehavior const& behavior) {
  ActionShellParser parser;
  Text text = script;
  std::uint16_t skipped = 0;
  for (;;) {
    Text const start = text;
    try {
      if (!parser.GetCommand(text)) break;
    } catch (UnknownCommand const&) {
      if (!behavior.CommandCanBeIgnored(start)) throw;
      lines.emplace_back(Trimmed(Text(start.begin(), text.begin())));
      continue;
    }
    lines.emplace_back(Trimmed(Text(start.begin(), text.begin())));
    if (parser.commandType == CmdCreateFileUntil) parser.ReadCreateFileBody(text, skipped, &lines);
    if (parser.commandType == CmdOverride) parser.ReadOverrideBody(text, skipped, &lines);
  }
}

bool ActionShellParser::ShellCommandsAllowedWhileLocked(UStringRef<UTF8> const& script) {
  Text text = TrimLeadingAsciiWhitespace(script);
  while (!text.empty()) {
    CommandEntry const* const found = FirstEnabledRowBeginning(Text(text.begin(), LineEnd(text)));
    if (found == nullptr || found->allowedWhileLocked == 0) return false;
    text = TrimLeadingAsciiWhitespace(Text(LineEnd(text), text.end()));
  }
  return true;
}
