#include "Client/Actions/Execution/Overrides.h"

#include "Core/Ascii/AsciiNumerals.h"

namespace Overrides {
namespace {

struct ValueWord {
  std::string_view word;
  ValueEnum value;
};

enum class ValueKind { Words, Name, Password, Number };

struct KeywordRow {
  std::string_view keyword;
  KeywordEnum id;
  ValueKind kind;
  // For the kinds that read a name: the values of no name, a name and a malformed one.
  ValueEnum noName;
  ValueEnum name;
  ValueEnum malformed;
  ValueWord words[4];
  std::size_t wordCount;
};

// Matched in this order: the first keyword a line begins with is taken.
constexpr KeywordRow keywordTable[] = {
    {"completion", KeywordCompletion, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"none", CompletionNone}, {"process", CompletionProcess}, {"job", CompletionJob}}, 3},
    {"priority", KeywordPriority, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"normal", PriorityNormal}, {"low", PriorityLow}}, 2},
    {"hidden", KeywordHidden, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"false", HiddenFalse}, {"true", HiddenTrue}}, 2},
    {"detached", KeywordDetached, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"false", DetachedFalse}, {"true", DetachedTrue}}, 2},
    {"runas", KeywordRunAs, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"agent", RunAsAgent}, {"currentuser", RunAsCurrentUser}, {"localuser", RunAsLocalUser}}, 3},
    {"user", KeywordUser, ValueKind::Name, UserNotGiven, UserGiven, UserMalformed, {}, 0},
    {"targetuser", KeywordTargetUser, ValueKind::Name, TargetUserNotGiven, TargetUserGiven, TargetUserMalformed, {}, 0},
    {"password", KeywordPassword, ValueKind::Password, ValueNone, ValueNone, ValueNone,
     {{"required", PasswordRequired}, {"impersonate", PasswordImpersonate}, {"system", PasswordSystem},
      {"empty", PasswordEmpty}},
     4},
    {"timeout_seconds", KeywordTimeoutSeconds, ValueKind::Number, ValueNone, ValueNone, ValueNone, {}, 0},
    {"disposition", KeywordDisposition, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"abandon", DispositionAbandon}, {"terminate", DispositionTerminate}}, 2},
    {"asadmin", KeywordAsAdmin, ValueKind::Words, ValueNone, ValueNone, ValueNone,
     {{"true", AsAdminTrue}, {"false", AsAdminFalse}, {"interactive", AsAdminInteractive}, {"empty", AsAdminEmpty}},
     4},
};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithIgnoringCase(a, b);
}

// The position of the first byte at or after `at` that is not white space.
std::size_t SkipWhite(std::string_view line, std::size_t at) {
  while (at < line.size() && IsWhite(line[at])) ++at;
  return at;
}

// The word at `at` up to white space or the end; `at` moves past it.
std::string_view Word(std::string_view line, std::size_t& at) {
  std::size_t const start = at;
  while (at < line.size() && !IsWhite(line[at])) ++at;
  return line.substr(start, at - start);
}

// A name: a double-quoted text up to the next quote, or a word. No name gives noName; a
// quote never closed gives the text "'" and the malformed value.
ValueEnum ReadName(KeywordRow const& row, std::string_view line, std::size_t& at, std::string& text) {
  at = SkipWhite(line, at);
  if (at < line.size() && line[at] == '"') {
    std::size_t const close = line.find('"', at + 1);
    if (close == std::string_view::npos) {
      at = line.size();
      text = "'";
      return row.malformed;
    }
    text = std::string(line.substr(at + 1, close - at - 1));
    at = close + 1;
    return text.empty() ? row.noName : row.name;
  }
  text = std::string(Word(line, at));
  return text.empty() ? row.noName : row.name;
}

// A password: a double-quoted text in which two quotes stand for one, or one of the words.
ValueEnum ReadPassword(KeywordRow const& row, std::string_view line, std::size_t& at, std::string& text) {
  at = SkipWhite(line, at);
  if (at < line.size() && line[at] == '"') {
    std::string literal;
    for (std::size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] != '"') {
        literal.push_back(line[i]);
        continue;
      }
      if (i + 1 < line.size() && line[i + 1] == '"') {
        literal.push_back('"');
        ++i;
        continue;
      }
      at = i + 1;
      if (literal.empty()) return ValueNone;
      text = std::move(literal);
      return PasswordLiteral;
    }
    at = line.size();
    text = "'";
    return PasswordLiteral;
  }
  std::string_view const word = Word(line, at);
  if (word.empty()) return ValueNone;
  for (std::size_t i = 0; i < row.wordCount; ++i)
    if (StartsWithIgnoringCase(word, row.words[i].word)) return row.words[i].value;
  return ValueNone;
}

ValueEnum ReadNumber(std::string_view line, std::size_t& at, std::uint32_t& number) {
  number = 0;
  at = SkipWhite(line, at);
  std::string_view const word = Word(line, at);
  if (word.empty()) return TimeoutNotGiven;
  std::uint32_t read = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(word), read) != ReadNumeralResult::Read) return ValueNone;
  number = read;
  return TimeoutGiven;
}

ValueEnum ReadWord(KeywordRow const& row, std::string_view line, std::size_t& at) {
  at = SkipWhite(line, at);
  std::string_view const word = Word(line, at);
  for (std::size_t i = 0; i < row.wordCount; ++i)
    if (EqualsIgnoringCase(word, row.words[i].word)) return row.words[i].value;
  return ValueNone;
}

}  // namespace

std::size_t Lookup(ActionShellParser::CommandType overridden, std::string_view line, KeywordEnum& keyword,
                   ValueEnum& value, std::string& text, std::uint32_t& number) {
  keyword = KeywordNone;
  value = ValueNone;
  if (overridden != ActionShellParser::CmdRun && overridden != ActionShellParser::CmdWait) return 0;
  std::size_t const start = SkipWhite(line, 0);
  std::string_view const rest = line.substr(start);
  for (KeywordRow const& row : keywordTable) {
    if (!StartsWithIgnoringCase(rest, row.keyword)) continue;
    std::size_t at = SkipWhite(line, start + row.keyword.size());
    if (at >= line.size() || line[at] != '=') continue;
    ++at;
    keyword = row.id;
    switch (row.kind) {
      case ValueKind::Name: value = ReadName(row, line, at, text); break;
      case ValueKind::Password: value = ReadPassword(row, line, at, text); break;
      case ValueKind::Number: value = ReadNumber(line, at, number); break;
      case ValueKind::Words: value = ReadWord(row, line, at); break;
    }
    return at;
  }
  return start;
}

bool EndOverrideBlock(std::string_view keyword, std::string_view line) {
  return line.size() > keyword.size() && StartsWithIgnoringCase(line, keyword) && IsWhite(line[keyword.size()]);
}

ValueEnum GetDispositionValue(std::string_view text) {
  std::size_t at = SkipWhite(text, 0);
  std::string_view const word = Word(text, at);
  if (EqualsIgnoringCase(word, "abandon")) return DispositionAbandon;
  if (EqualsIgnoringCase(word, "terminate")) return DispositionTerminate;
  return ValueNone;
}

}  // namespace Overrides
