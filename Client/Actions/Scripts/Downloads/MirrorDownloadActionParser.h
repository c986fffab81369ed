#pragma once
// MirrorDownloadActionParser: the downloads an action's script will need, read from the script
// before it runs, so that they can be fetched and checked first. It scans the whole script with
// the line parser and turns every download-bearing line ("download", "download as",
// "prefetch", "add nohash prefetch item", "add prefetch item") into an entry of a DownloadList,
// taking sizes and SHA-1 hashes of "download" lines from a following "continue if" line.
//
// Two passes: the syntax-only pass executes nothing and only checks and collects; the executing
// pass (the agent-side subclass) evaluates conditions, adds parameters, evaluates relevance in
// "add prefetch item" lines, stops at "collect prefetch items" while files are missing and runs
// "execute prefetch plug-in". It never downloads anything.
//
// Scripts are outside input: the scan is one pass over the text, every token is a view into it,
// and every name an entry gives a file is checked before the entry is added.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Crypto/Digests/OpenSSLHashValue.h"

class DownloadCachePort;
class DownloadList;
class UnknownCommandBehavior;

namespace download_parse_texts {
inline constexpr auto& kDownloadName = DownloadFileInfo::kBadNameText;
inline constexpr char kPrefetchCommandSyntax[] = "Prefetch command syntax error.";
inline constexpr char kDownloadAttributesConflict[] = "Download attributes of same-named files conflict.";
inline constexpr char kHashArgumentNotAllowed[] = "Argument not allowed <hashalgorithm>=.";
inline constexpr char kArgumentUnrecognized[] = "Argument is not recognized.";
inline constexpr char kURLArgumentMissing[] = "Missing required argument url=.";
inline constexpr char kSizeArgumentMissing[] = "Missing required argument size=.";
inline constexpr char kHashArgumentMissing[] = "Missing required argument <hashalgorithm>=.";
inline constexpr char kHashArgumentInvalid[] = "Hash argument is invalid.";
inline constexpr char kIllegalFileName[] = "Invalid filename.";
inline constexpr char kNonSpecificSyntax[] = "Non-specific syntax error.";
}  // namespace download_parse_texts

ZLN_FIXED_ACTION_SYNTAX_ERROR(DownloadNameError, download_parse_texts::kDownloadName)
ZLN_FIXED_ACTION_SYNTAX_ERROR(PrefetchCommandSyntaxError, download_parse_texts::kPrefetchCommandSyntax)
ZLN_FIXED_ACTION_SYNTAX_ERROR(DownloadAttributesConflictError, download_parse_texts::kDownloadAttributesConflict)
ZLN_FIXED_ACTION_SYNTAX_ERROR(HashArgumentNotAllowed, download_parse_texts::kHashArgumentNotAllowed)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ArgumentUnrecognized, download_parse_texts::kArgumentUnrecognized)
ZLN_FIXED_ACTION_SYNTAX_ERROR(URLArgumentMissing, download_parse_texts::kURLArgumentMissing)
ZLN_FIXED_ACTION_SYNTAX_ERROR(SizeArgumentMissing, download_parse_texts::kSizeArgumentMissing)
ZLN_FIXED_ACTION_SYNTAX_ERROR(HashArgumentMissing, download_parse_texts::kHashArgumentMissing)
ZLN_FIXED_ACTION_SYNTAX_ERROR(HashArgumentInvalid, download_parse_texts::kHashArgumentInvalid)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ActionSyntaxIllegalFileNameError, download_parse_texts::kIllegalFileName)

// One "key=value" pair of a prefetch item, the cursor moved past it; false when only blanks
// and tabs remain. A key without "=" after it has no value, and the next pair begins there.
bool GetKeywordValuePair(std::string_view& cursor, std::string_view& key, std::string_view& value, bool& hasEquals);
// "sha1:", "sha256:" and "sha512:" hashes (any case) must carry 40, 64 or 128 hexadecimal
// digits; throws HashArgumentInvalid with the line otherwise. Other prefixes pass.
void VerifyHashFormIfKnownAlgorithm(std::string_view hash, std::uint16_t lineNumber);

class MirrorDownloadActionParser : public ActionShellParser {
 public:
  MirrorDownloadActionParser();

  // Adds the current "parameter" line to the action's parameters; nothing here.
  virtual void ProcessParameterCommand();
  // Runs the current "execute prefetch plug-in" line; nothing here.
  virtual void ProcessExecutePrefetchPlugIn(std::uint64_t actionId);

  // Resets and fills the list. Syntax-only pass (`parseOnly`): answers whether the list has an
  // entry. Executing pass: whether files are still missing (NeedToDownloadFiles at the end, or
  // true at once at a "collect prefetch items" line that finds files missing, the list then
  // left incomplete). `sawDownloadLine` is set when any download-bearing line is met.
  bool BuildMirrorDownloadList(UStringRef<UTF8> const& script, DownloadList& list, WinVersion& version,
                               bool& sawDownloadLine, std::uint64_t actionId, bool parseOnly,
                               UnknownCommandBehavior const& behavior, int cpuArgument, bool preferStrongest,
                               std::string const& siteName);
  // The syntax-only pass.
  bool BuildMirrorDownloadList(UStringRef<UTF8> const& script, DownloadList& list, WinVersion& version,
                               UnknownCommandBehavior const& behavior, bool preferStrongest,
                               std::string const& siteName);

  void ProcessHashPrefetch(std::string_view text, DownloadList& list, bool inTrueBlock, bool ordinal, bool parseOnly,
                           bool preferStrongest);
  void ProcessNoHashPrefetch(std::string_view text, DownloadList& list, bool inTrueBlock, bool parseOnly);

  void InsureGoodName(std::string_view name) const;
  void InsureGoodSize(std::string_view size) const;
  void InsureHashAlgorithms(std::string_view hash) const;
  void InsureNonConflicting(DownloadList const& list, std::string_view name, std::string_view size,
                            std::string_view hash, std::string_view url, bool inTrueBlock) const;

  // The peer cache offered the list before a plug-in runs; null: none.
  void SetDownloadCache(DownloadCachePort* cache) { m_cache = cache; }

 protected:
  // Strongest first.
  HashAlgorithms m_allowedAlgorithms;

 private:
  struct Pending;
  void ScanLines(UStringRef<UTF8>& text, DownloadList& list, bool& sawDownloadLine, std::uint64_t actionId,
                 bool parseOnly, UnknownCommandBehavior const& behavior, int cpuArgument, bool preferStrongest,
                 std::string const& siteName, bool& stoppedEarly, bool& missing);
  void HandleDownloadLine(Pending& pending, DownloadList& list, bool parseOnly, bool preferStrongest);
  void HandlePrefetchLine(DownloadList& list, bool inTrueBlock, bool parseOnly, bool preferStrongest);
  void ReadContinueIf(Pending& pending);
  void Flush(Pending& pending, DownloadList& list, bool parseOnly);
  // The name an entry without one takes from its URL must be a safe file name.
  void InsureSafeUrlName(std::string_view name, std::string_view url) const;

  DownloadCachePort* m_cache = nullptr;
};
