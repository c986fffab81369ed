#include "Client/Actions/Scripts/Downloads/MirrorDownloadActionParser.h"

#include <vector>

#include "Client/Actions/Scripts/Downloads/DownloadCachePort.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Bytes.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Strings/EncodingValidation.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"

namespace {

constexpr std::uint32_t kStrongestStart = 0xFFFFFFFFu;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameText(std::string_view a, std::string_view b) { return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b)); }

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string Lower(std::string_view text) { return Ascii::LowerCase(ConstData(text)); }

bool IsDecimal(std::string_view text) {
  unsigned long long number = 0;
  return TryReadAsciiDecimalNumeral(ConstData(text), number) == ReadNumeralResult::Read;
}

// The arguments of the current line, as the commands split them.
std::vector<std::string_view> Tokens(CopiedUString<UTF8> const& arguments) {
  std::vector<std::string_view> tokens;
  ArgParser parser;
  for (UStringRef<UTF8> token = parser.GetFirstArg(arguments.Ref(), false); !token.empty();
       token = parser.GetNextArg(false))
    tokens.push_back(AsStringView(token));
  return tokens;
}

std::string DownloadNameOf(std::string_view name, std::string_view url) {
  if (!name.empty()) return std::string(name);
  return DownloadFileInfo::SafeNameFromUrl(url);
}


}  // namespace

struct MirrorDownloadActionParser::Pending {
  std::string name;
  std::string hash = "sha1:null";
  std::string size = "size:null";
  std::string url;
  bool inTrueBlock = false;
  bool hashPending = false;
  bool sizePending = false;
};

bool GetKeywordValuePair(std::string_view& cursor, std::string_view& key, std::string_view& value, bool& hasEquals) {
  while (!cursor.empty() && IsBlank(cursor.front())) cursor.remove_prefix(1);
  if (cursor.empty()) return false;
  std::size_t end = 0;
  while (end < cursor.size() && !IsBlank(cursor[end]) && cursor[end] != '=') ++end;
  key = cursor.substr(0, end);
  cursor.remove_prefix(end);
  while (!cursor.empty() && IsBlank(cursor.front())) cursor.remove_prefix(1);
  value = {};
  hasEquals = !cursor.empty() && cursor.front() == '=';
  if (!hasEquals) return true;
  cursor.remove_prefix(1);
  while (!cursor.empty() && IsBlank(cursor.front())) cursor.remove_prefix(1);
  end = 0;
  while (end < cursor.size() && !IsBlank(cursor[end])) ++end;
  value = cursor.substr(0, end);
  cursor.remove_prefix(end);
  return true;
}

void VerifyHashFormIfKnownAlgorithm(std::string_view hash, std::uint16_t lineNumber) {
  struct Form {
    std::string_view prefix;
    std::size_t digits;
  };
  static constexpr Form kForms[] = {{"sha1:", 40}, {"sha256:", 64}, {"sha512:", 128}};
  for (Form const& form : kForms) {
    if (!StartsWithText(hash, form.prefix)) continue;
    std::string_view const digits = hash.substr(form.prefix.size());
    bool good = digits.size() == form.digits;
    for (char c : digits) good = good && Ascii::HexDigits().Contains(static_cast<unsigned char>(c));
    if (!good) throw HashArgumentInvalid(lineNumber);
    return;
  }
}

MirrorDownloadActionParser::MirrorDownloadActionParser()
    : m_allowedAlgorithms(AllowableHashAlgorithms::The().GetDownloadAlgorithms()) {}

void MirrorDownloadActionParser::ProcessParameterCommand() {}

void MirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(std::uint64_t) {}

void MirrorDownloadActionParser::InsureGoodName(std::string_view name) const {
  if (!DownloadFileInfo::IsGoodName(name)) throw DownloadNameError(lineNumber);
}

void MirrorDownloadActionParser::InsureSafeUrlName(std::string_view name, std::string_view url) const {
  if (name.empty() && DownloadFileInfo::SafeNameFromUrl(url).empty()) throw DownloadNameError(lineNumber);
}

void MirrorDownloadActionParser::InsureGoodSize(std::string_view size) const {
  if (size.empty()) return;
  if (size.starts_with("size:")) size.remove_prefix(5);
  if (size == "null") return;
  if (!IsDecimal(size)) throw PrefetchCommandSyntaxError(lineNumber);
}

void MirrorDownloadActionParser::InsureHashAlgorithms(std::string_view hash) const {
  std::uint32_t best = kStrongestStart;
  if (AllowableHashAlgorithms::UseThisHash(m_allowedAlgorithms, hash, true, best)) return;
  if (SameText(hash, "sha1:null")) return;
  throw PrefetchCommandSyntaxError(lineNumber);
}

void MirrorDownloadActionParser::InsureNonConflicting(DownloadList const& list, std::string_view name,
                                                      std::string_view size, std::string_view hash,
                                                      std::string_view url, bool inTrueBlock) const {
  std::string sizeText;
  std::uint64_t newSize = 0;
  bool const newSizeKnown = DownloadFileInfo::UnpackFileSize(size, sizeText, newSize);
  std::string algorithm;
  std::string value;
  bool const newHashKnown = DownloadFileInfo::UnpackHashAlgorithmAndValue(hash, algorithm, value);
  std::string const newName = DownloadNameOf(name, url);
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    DownloadFileInfo const& entry = list.GetDownloadFileInfo(i);
    bool const hashesKnown = newHashKnown && !entry.HashValue().empty() && !entry.HashAlgorithm().empty();
    bool const sameAlgorithm = hashesKnown && entry.HashAlgorithm() == algorithm;
    std::uint64_t entrySize = 0;
    bool const sizesKnown = newSizeKnown && entry.GetNumericFileSize(entrySize);
    if (inTrueBlock && entry.Required() && SameDownloadFileName(entry.GetName(), newName)) {
      if (sameAlgorithm && entry.HashValue() != value) throw DownloadAttributesConflictError(lineNumber);
      if (sizesKnown && entrySize != newSize) throw DownloadAttributesConflictError(lineNumber);
    } else if (sameAlgorithm && entry.HashValue() == value && sizesKnown && entrySize != newSize) {
      throw DownloadAttributesConflictError(lineNumber);
    }
  }
}

void MirrorDownloadActionParser::ProcessNoHashPrefetch(std::string_view text, DownloadList& list, bool inTrueBlock,
                                                       bool parseOnly) {
  std::string_view name;
  std::string_view size;
  std::string_view url;
  std::string_view key;
  std::string_view value;
  bool hasEquals = false;
  while (GetKeywordValuePair(text, key, value, hasEquals)) {
    if (!hasEquals) throw ArgumentUnrecognized(lineNumber);
    if (SameText(key, "name"))
      name = value;
    else if (IsValidHashAlgorithmName(key))
      throw HashArgumentNotAllowed(lineNumber);
    else if (SameText(key, "size"))
      size = value;
    else if (SameText(key, "url"))
      url = value;
    else
      throw ArgumentUnrecognized(lineNumber);
  }
  if (url.empty()) throw URLArgumentMissing(lineNumber);
  InsureGoodName(name);
  InsureSafeUrlName(name, url);
  InsureGoodSize(size);
  if (!parseOnly) InsureNonConflicting(list, name, size, {}, url, inTrueBlock);
  list.AddOrdinal(url, size, {}, name, inTrueBlock, false);
}

void MirrorDownloadActionParser::ProcessHashPrefetch(std::string_view text, DownloadList& list, bool inTrueBlock,
                                                     bool ordinal, bool parseOnly, bool preferStrongest) {
  std::string_view rest = TrimDownloadText(text);
  while (!rest.empty()) {
    std::size_t const split = rest.find(';');
    std::string_view item = rest.substr(0, split);
    rest = split == std::string_view::npos ? std::string_view() : TrimDownloadText(rest.substr(split + 1));
    std::string_view name;
    std::string_view size;
    std::string_view url;
    std::string_view algorithm;
    std::string_view hashValue;
    std::uint32_t best = preferStrongest ? kStrongestStart : 0;
    std::string_view key;
    std::string_view value;
    bool hasEquals = false;
    while (GetKeywordValuePair(item, key, value, hasEquals)) {
      if (!hasEquals) throw ArgumentUnrecognized(lineNumber);
      if (SameText(key, "name")) {
        name = value;
      } else if (SameText(key, "size")) {
        size = value;
      } else if (SameText(key, "url")) {
        url = value;
      } else if (AllowableHashAlgorithms::UseThisHash(m_allowedAlgorithms, key, preferStrongest, best)) {
        algorithm = key;
        hashValue = value;
      }
    }
    if (url.empty()) throw URLArgumentMissing(lineNumber);
    if (size.empty()) throw SizeArgumentMissing(lineNumber);
    if (algorithm.empty()) throw HashArgumentMissing(lineNumber);
    InsureGoodName(name);
    InsureSafeUrlName(name, url);
    if (!IsDecimal(size)) throw PrefetchCommandSyntaxError(lineNumber);
    std::string const hash = Lower(algorithm) + ":" + std::string(hashValue);
    if (!parseOnly) InsureNonConflicting(list, name, size, hash, url, inTrueBlock);
    if (ordinal)
      list.AddOrdinal(url, size, hash, name, inTrueBlock, false);
    else
      list.AddHashItem(url, size, hash, name, inTrueBlock, false);
  }
}

void MirrorDownloadActionParser::Flush(Pending& pending, DownloadList& list, bool parseOnly) {
  if (pending.url.empty()) return;
  InsureGoodName(pending.name);
  InsureSafeUrlName(pending.name, pending.url);
  InsureGoodSize(pending.size);
  if (!parseOnly) InsureNonConflicting(list, pending.name, pending.size, pending.hash, pending.url, pending.inTrueBlock);
  InsureHashAlgorithms(pending.hash);
  list.AddOrdinal(pending.url, pending.size, pending.hash, pending.name, pending.inTrueBlock, false);
  pending.url.clear();
}

void MirrorDownloadActionParser::HandlePrefetchLine(DownloadList& list, bool inTrueBlock, bool parseOnly,
                                                    bool preferStrongest) {
  std::vector<std::string_view> const tokens = Tokens(arguments);
  std::string hash;
  std::uint32_t best = preferStrongest ? kStrongestStart : 0;
  auto candidate = [&](std::string_view token) {
    std::string const lower = Lower(token);
    if (!AllowableHashAlgorithms::UseThisHash(m_allowedAlgorithms, lower, preferStrongest, best)) return;
    hash = lower;
    VerifyHashFormIfKnownAlgorithm(hash, lineNumber);
  };
  auto at = [&](std::size_t i) { return i < tokens.size() ? tokens[i] : std::string_view(); };
  std::string_view const name = at(0);
  std::size_t next = 1;
  if (StartsWithText(at(1), "sha1:")) {
    candidate(at(1));
    next = 2;
  }
  std::string_view const size = at(next);
  std::string_view const url = at(next + 1);
  for (std::size_t i = next + 2; i < tokens.size(); ++i) candidate(tokens[i]);
  if (name.empty() || hash.empty() || size.empty() || url.empty()) throw PrefetchCommandSyntaxError(lineNumber);
  InsureGoodName(name);
  InsureGoodSize(size);
  if (!parseOnly) InsureNonConflicting(list, name, size, hash, url, inTrueBlock);
  list.AddOrdinal(url, size, hash, name, inTrueBlock, false);
}

void MirrorDownloadActionParser::HandleDownloadLine(Pending& pending, DownloadList& list, bool parseOnly,
                                                    bool preferStrongest) {
  switch (commandType) {
    case CmdDownload:
      for (std::string_view token : Tokens(arguments)) {
        if (token == "save" || token == "open") continue;
        pending.url = std::string(token);
        break;
      }
      break;
    case CmdDownloadAs: {
      std::vector<std::string_view> const tokens = Tokens(arguments);
      if (!tokens.empty()) pending.name = std::string(tokens[0]);
      if (tokens.size() > 1) pending.url = std::string(tokens[1]);
      break;
    }
    case CmdPrefetch:
      HandlePrefetchLine(list, pending.inTrueBlock, parseOnly, preferStrongest);
      break;
    case CmdAddNohashPrefetchItem:
      ProcessNoHashPrefetch(AsStringView(arguments.Ref()), list, pending.inTrueBlock, parseOnly);
      break;
    case CmdAddPrefetchItem:
      ProcessHashPrefetch(AsStringView(arguments.Ref()), list, pending.inTrueBlock, true, parseOnly, preferStrongest);
      break;
    default:
      break;
  }
}

void MirrorDownloadActionParser::ReadContinueIf(Pending& pending) {
  bool hashValue = false;
  bool sizeValue = false;
  bool expectOperator = false;
  for (std::string_view token : Tokens(arguments)) {
    if (!pending.hashPending && !pending.sizePending) return;
    while (!token.empty() && (token.front() == '{' || token.front() == '(')) token.remove_prefix(1);
    if (SameText(token, "sha1") || SameText(token, "size")) {
      hashValue = SameText(token, "sha1");
      sizeValue = !hashValue;
      expectOperator = true;
      continue;
    }
    if (expectOperator) {
      if (token == "=" || SameText(token, "is") || SameText(token, "equals")) expectOperator = false;
      continue;
    }
    if (!hashValue && !sizeValue) continue;
    while (!token.empty() && (token.back() == '}' || token.back() == ')')) token.remove_suffix(1);
    if (hashValue) {
      pending.hash = "sha1:" + std::string(token);
      if (!StartsWithText(token, "parameter")) VerifyHashFormIfKnownAlgorithm(pending.hash, lineNumber);
      pending.hashPending = false;
    } else {
      pending.size = "size:" + std::string(token);
      pending.sizePending = false;
    }
    hashValue = false;
    sizeValue = false;
  }
}

void MirrorDownloadActionParser::ScanLines(UStringRef<UTF8>& text, DownloadList& list, bool& sawDownloadLine,
                                           std::uint64_t actionId, bool parseOnly,
                                           UnknownCommandBehavior const& behavior, int cpuArgument,
                                           bool preferStrongest, std::string const& siteName, bool& stoppedEarly,
                                           bool& missing) {
  Pending pending;
  for (;;) {
    bool read = false;
    try {
      read = GetCommand(text);
    } catch (UnknownCommand const&) {
      if (!behavior.CommandCanBeIgnored(arguments.Ref())) throw;
      continue;
    }
    if (!read) break;
    std::uint16_t skipped = 0;
    bool downloadItem = false;
    bool relevanceItem = false;
    bool const consumed = ProcessBlockControl(text, skipped, downloadItem, relevanceItem, parseOnly);
    bool const inTrueBlock = blocks.InTrueBlock();
    if (downloadItem) {
      sawDownloadLine = true;
      Flush(pending, list, parseOnly);
      pending = Pending();
      pending.inTrueBlock = inTrueBlock;
      HandleDownloadLine(pending, list, parseOnly, preferStrongest);
      pending.hashPending = true;
      pending.sizePending = true;
      continue;
    }
    switch (commandType) {
      case CmdCollectPrefetchItems:
        if (!parseOnly && inTrueBlock && NeedToDownloadFiles(list, cpuArgument)) {
          stoppedEarly = true;
          missing = true;
          return;
        }
        break;
      case CmdExecutePrefetchPlugIn:
        if (!parseOnly && inTrueBlock) {
          if (m_cache != nullptr) m_cache->AddListToKintraCache(siteName, actionId, list, 1);
          ProcessExecutePrefetchPlugIn(actionId);
        }
        break;
      case CmdEndPrefetchBlock:
        if (!parseOnly) {
          Flush(pending, list, parseOnly);
          return;
        }
        break;
      case CmdAddPrefetchItem:
        if (!relevanceItem) break;
        sawDownloadLine = true;
        if (!parseOnly && inTrueBlock) {
          std::string const decoded = PercentDecode(ConstData(AsStringView(arguments.Ref())));
          std::string expression(AsStringView(arguments.Ref()));
          if (IsWellFormedUTF8(UTF8Ref(decoded))) {
            expression.clear();
            for (char c : decoded) expression += c == '%' ? std::string("%25") : std::string(1, c);
          }
          CopiedUString<UTF8> result;
          EvaluateRelevanceAsString(UTF8Ref(expression), result);
          ProcessHashPrefetch(AsStringView(result.Ref()), list, inTrueBlock, false, false, preferStrongest);
        }
        break;
      case CmdContinueIf:
        ReadContinueIf(pending);
        break;
      case CmdParameter:
        if (!parseOnly && inTrueBlock) ProcessParameterCommand();
        break;
      case CmdOverride:
        if (!consumed) SkipOverride(text, skipped);
        break;
      case CmdCreateFileUntil:
        if (!consumed) SkipCreateFile(text, skipped);
        break;
      default:
        break;
    }
  }
  Flush(pending, list, parseOnly);
}

bool MirrorDownloadActionParser::BuildMirrorDownloadList(UStringRef<UTF8> const& script, DownloadList& list,
                                                         WinVersion& version, bool& sawDownloadLine,
                                                         std::uint64_t actionId, bool parseOnly,
                                                         UnknownCommandBehavior const& behavior, int cpuArgument,
                                                         bool preferStrongest, std::string const& siteName) {
  list.Reset();
  version = WinVersion();
  Reset();
  UStringRef<UTF8> text = script;
  bool stoppedEarly = false;
  bool missing = false;
  try {
    ScanLines(text, list, sawDownloadLine, actionId, parseOnly, behavior, cpuArgument, preferStrongest, siteName,
              stoppedEarly, missing);
    version = minimumVersion;
    if (stoppedEarly) return missing;
    list.complete = true;
    if (parseOnly) return list.GetCount() != 0;
    return NeedToDownloadFiles(list, cpuArgument);
  } catch (ActionSyntaxError const&) {
    throw;
  } catch (IllegalFileName const&) {
    throw ActionSyntaxIllegalFileNameError(lineNumber);
  } catch (...) {
    throw ActionSyntaxError(lineNumber, download_parse_texts::kNonSpecificSyntax);
  }
}

bool MirrorDownloadActionParser::BuildMirrorDownloadList(UStringRef<UTF8> const& script, DownloadList& list,
                                                         WinVersion& version, UnknownCommandBehavior const& behavior,
                                                         bool preferStrongest, std::string const& siteName) {
  bool saw = false;
  return BuildMirrorDownloadList(script, list, version, saw, 0, true, behavior, 0, preferStrongest, siteName);
}
