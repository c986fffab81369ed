#include "Client/Actions/Scripts/RelevanceSubstitution.h"

#include <exception>
#include <utility>

#include "Client/Actions/Scripts/BracedRelevance.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Stopwatch.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

namespace {

RelevanceSubstitution::UTF8ToEncodedFunction gUTF8ToLocal = nullptr;
RelevanceSubstitution::UTF8ToEncodedFunction gUTF8ToVkf = nullptr;
RelevanceSubstitution::EncodedToUTF8Function gLocalToUTF8 = nullptr;

constexpr char kArgvLabel[] = "RelevanceSubstitution::ConvertToArgv";

std::string Line(std::string_view head, UStringRef<UTF8> const& text) {
  std::string line(head);
  line += AsStringView(text);
  return line;
}

bool IsArgvSeparator(unsigned char c) { return c == ' ' || c == '\t'; }

// One argument of a command line from the position: its characters, quotes removed. False,
// with the position at the end, when its quote is never closed.
bool ReadArgument(unsigned char const*& position, unsigned char const* end, std::string& argument) {
  bool quoted = false;
  while (position < end) {
    unsigned char const c = *position;
    if (!quoted) {
      if (IsArgvSeparator(c)) return true;
      if (c == '"')
        quoted = true;
      else
        argument += static_cast<char>(c);
      ++position;
    } else if (c == '\\' && end - position >= 2 && position[1] == '"') {
      argument += '"';
      position += 2;
    } else {
      if (c == '"')
        quoted = false;
      else
        argument += static_cast<char>(c);
      ++position;
    }
  }
  return !quoted;
}

// The next argument after the separators at the position; false at the end of the line or at
// an unclosed quote.
bool NextArgument(unsigned char const*& position, unsigned char const* end, std::string& argument) {
  while (position < end && IsArgvSeparator(*position)) ++position;
  return position < end && ReadArgument(position, end, argument);
}

// The arguments up to the first unclosed quote.
std::vector<std::string> SplitCommandLine(UStringRef<UTF8> const& commandLine) {
  std::vector<std::string> arguments;
  unsigned char const* position = commandLine.begin();
  for (std::string argument; NextArgument(position, commandLine.end(), argument); argument.clear())
    arguments.push_back(std::move(argument));
  return arguments;
}

}  // namespace

ProgramArguments::ProgramArguments(std::vector<std::string> arguments) : m_strings(std::move(arguments)) {
  m_pointers.reserve(m_strings.size() + 1);
  for (std::string& argument : m_strings) m_pointers.push_back(argument.data());
  m_pointers.push_back(nullptr);
}

void RelevanceSubstitution::SetTranscodeFunctions(UTF8ToEncodedFunction utf8ToLocal,
                                                  UTF8ToEncodedFunction utf8ToVkf,
                                                  EncodedToUTF8Function localToUTF8) {
  gUTF8ToLocal = utf8ToLocal;
  gUTF8ToVkf = utf8ToVkf;
  gLocalToUTF8 = localToUTF8;
}

void RelevanceSubstitution::ClearTranscodeFunctions() { SetTranscodeFunctions(nullptr, nullptr, nullptr); }

bool RelevanceSubstitution::SubstituteStrings(UStringRef<UTF8> const& input, CopiedUString<UTF8>& output,
                                              InspectorContext* context, TimerFunction const& timer,
                                              BeforeEvaluation const& before) {
  EMsg::VerboseMessage(Line("RelevanceSubstitution::SubstituteStrings() entering, input = ", input));
  if (input.empty()) return true;
  std::unique_ptr<ClientContentEvaluationTimer> const scope = timer ? timer() : nullptr;
  std::uint64_t const size = input.size();
  std::uint64_t literal = 0;
  std::uint64_t i = 0;
  while (i + 1 < size) {
    if (input[i] != '{') {
      ++i;
      continue;
    }
    if (input[i + 1] == '{') {
      // Two opening braces stand for one.
      output += input.Middle(literal, i + 1);
      i += 2;
      literal = i;
      continue;
    }
    output += input.Middle(literal, i);
    std::optional<std::uint64_t> const close = ClosingBrace(input, i);
    if (!close) {
      EMsg::DebugMessage("RelevanceSubstitution::SubstituteStrings() error, can't find matching '}'");
      return false;
    }
    // Every "}" before the closing one is the first of a pair standing for one.
    CopiedUString<UTF8> expression;
    for (std::uint64_t k = i + 1; k < *close; ++k) {
      expression += input[k];
      if (input[k] == '}') ++k;
    }
    if (!EvaluateRelevanceAsString(expression.Ref(), output, context, before)) {
      EMsg::DebugMessage("RelevanceSubstitution::SubstituteStrings() error, returning false");
      return false;
    }
    i = *close + 1;
    literal = i;
  }
  output += input.Middle(literal, size);
  EMsg::VerboseMessage("RelevanceSubstitution::SubstituteStrings() exiting");
  return true;
}

bool RelevanceSubstitution::EvaluateRelevanceAsString(UStringRef<UTF8> const& expression,
                                                      CopiedUString<UTF8>& result, InspectorContext* context,
                                                      BeforeEvaluation const& before) {
  EMsg::VerboseMessage(
      Line("RelevanceSubstitution::EvaluateRelevanceAsString() entering, input = ", expression));
  if (before) before();
  StringGuardReceiver receiver(context);
  try {
    receiver.Reset();
    receiver.Start();
    receiver.Receive(ConstData(expression));
    receiver.ReceiveEnd();
    if (!receiver.Comprehensible()) {
      EMsg::DebugMessage(
          "RelevanceSubstitution::EvaluateRelevanceAsString() expr not Comprehensible. Exiting");
      return false;
    }
    receiver.CloseExpression();
    receiver.evaluator.Coerce("string", "string");
    if (!receiver.FoundGuard()) {
      EMsg::DebugMessage("RelevanceSubstitution::EvaluateRelevanceAsString() not FoundGuard. Exiting");
      return false;
    }
  } catch (...) {
    EMsg::DebugMessage("RelevanceSubstitution::EvaluateRelevanceAsString() exception. Exiting");
    return false;
  }
  EMsg::VerboseMessage("RelevanceSubstitution::EvaluateRelevanceAsString() evaluating the expression");
  try {
    for (void const* value = receiver.evaluator.FirstValue(); value != nullptr;
         value = receiver.evaluator.NextValue()) {
      result += static_cast<inspector_string const*>(value)->Ref();
    }
  } catch (DebuggableException const& error) {
    EMsg::DebugMessage(Line("RelevanceSubstitution::EvaluateRelevanceAsString() error DebuggableException: ",
                            error.uwhat()));
    return false;
  } catch (...) {
    EMsg::DebugMessage("RelevanceSubstitution::EvaluateRelevanceAsString() error.");
    return false;
  }
  EMsg::VerboseMessage("RelevanceSubstitution::EvaluateRelevanceAsString() exiting.");
  return true;
}

bool RelevanceSubstitution::EvaluateRelevanceAsString(UStringRef<UTF8> const& expression,
                                                      StringGuardReceiver& receiver,
                                                      std::string_view& typeName, TimeInterval& parseTime,
                                                      ExpressionMessageMaker& messages,
                                                      BeforeEvaluation const& before) {
  if (before) before();
  Stopwatch watch;
  try {
    receiver.Reset();
    watch.Start();
    receiver.Start();
    receiver.Receive(ConstData(expression));
    receiver.ReceiveEnd();
    // The receiver turns every engine failure into an exception, caught below.
    if (!receiver.Comprehensible()) return false;
    receiver.CloseExpression();
    watch.Stop();
    parseTime = watch.ElapsedTime();
    typeName = receiver.evaluator.PrecoercionTypeName().AsStringView();
  } catch (...) {
    messages.HandleParsingException();
    return false;
  }
  try {
    receiver.evaluator.Coerce("string", "string");
  } catch (...) {
    messages.HandleCoercionException();
    return false;
  }
  return receiver.FoundGuard();
}

std::optional<ProgramArguments> RelevanceSubstitution::ConvertToArgv(UStringRef<UTF8> const& commandLine) {
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || gUTF8ToLocal == nullptr) return std::nullopt;
  std::vector<std::string> converted;
  converted.reserve(arguments.size());
  for (std::string const& argument : arguments) {
    AutoUString<IANANamedTextEncoding> local;
    if (!gUTF8ToLocal(UTF8Ref(argument), local, kArgvLabel)) return std::nullopt;
    std::string bytes(AsStringView(local.Ref()));
    // A C string would end at the zero byte and start another program than the one named.
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    converted.push_back(std::move(bytes));
  }
  return std::optional<ProgramArguments>(std::in_place, std::move(converted));
}

void RelevanceSubstitution::GetFirstArgument(CopiedUString<UTF8>& output,
                                             UStringRef<UTF8> const& commandLine) {
  unsigned char const* position = commandLine.begin();
  std::string first;
  output = NextArgument(position, commandLine.end(), first) ? UTF8Ref(first) : UTF8Ref("");
}
