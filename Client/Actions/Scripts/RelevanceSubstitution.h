#pragma once
// RelevanceSubstitution: relevance in action-script text. SubstituteStrings replaces every
// expression written in braces with the text of its values ("{{" outside an expression stands
// for one "{", "}}" inside one for one "}"); the substituted text is never scanned again, so a
// value that itself holds braces stays literal. EvaluateRelevanceAsString evaluates one
// expression, or prepares it for the caller. ConvertToArgv splits a command line into the
// arguments of a program to start.
//
// Failures of an expression never throw: the answer is false and the reason goes to the debug
// log. The debug log shows the text given to substitute, never what it was turned into, since
// values may be secret.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Scripts/TranscodeHooks.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Strings/IANANamedTextEncoding.h"

class ClientContentEvaluationTimer;
class ExpressionMessageMaker;
class InspectorContext;
class StringGuardReceiver;

// A program's argument vector in the local code page: the strings and the null-terminated array
// of pointers to them that the program-start call takes. Valid while the object lives.
class ProgramArguments {
 public:
  explicit ProgramArguments(std::vector<std::string> arguments);
  ProgramArguments(ProgramArguments const&) = delete;
  ProgramArguments& operator=(ProgramArguments const&) = delete;

  std::vector<std::string> const& Strings() const { return m_strings; }
  // Null-terminated.
  char* const* Argv() const { return m_pointers.data(); }

 private:
  std::vector<std::string> m_strings;
  std::vector<char*> m_pointers;
};

class RelevanceSubstitution {
 public:
  using UTF8ToEncodedFunction = ::UTF8ToEncodedFunction;
  using EncodedToUTF8Function = ::EncodedToUTF8Function;
  // The timing scope kept around a substitution's evaluations; may answer null.
  using TimerFunction = std::function<std::unique_ptr<ClientContentEvaluationTimer>()>;
  // Called before each evaluation; may be empty.
  using BeforeEvaluation = std::function<void()>;

  // Installed once by start-up, before any script runs.
  static void SetTranscodeFunctions(UTF8ToEncodedFunction utf8ToLocal, UTF8ToEncodedFunction utf8ToVkf,
                                    EncodedToUTF8Function localToUTF8);

  // Appends the input with every braced expression replaced by its values' text. False when an
  // expression fails or a brace is never closed; the output then holds what was appended so
  // far, which callers discard.
  static bool SubstituteStrings(UStringRef<UTF8> const& input, CopiedUString<UTF8>& output,
                                InspectorContext* context, TimerFunction const& timer,
                                BeforeEvaluation const& before);
  // Appends the text of every value of the expression, nothing between them. False when it
  // does not parse or its evaluation fails (values appended before the failure stay).
  static bool EvaluateRelevanceAsString(UStringRef<UTF8> const& expression, CopiedUString<UTF8>& result,
                                        InspectorContext* context, BeforeEvaluation const& before);
  // Parses the expression into the receiver and coerces it to "string" without evaluating it;
  // true when the caller can evaluate it. The type before the coercion and the time the parse
  // took are reported; failures are written through the message maker.
  static bool EvaluateRelevanceAsString(UStringRef<UTF8> const& expression, StringGuardReceiver& receiver,
                                        std::string_view& typeName, TimeInterval& parseTime,
                                        ExpressionMessageMaker& messages, BeforeEvaluation const& before);

  // The arguments of a command line: separated by spaces and tabs, a double quote toggling
  // quoting, \" inside quotes one quote; quotes removed. Nothing for a line without arguments,
  // one that cannot be converted to the local code page, one holding a zero byte, or while no
  // conversion is installed. An unclosed quote ends the arguments before it.
  static std::optional<ProgramArguments> ConvertToArgv(UStringRef<UTF8> const& commandLine);
  // The first argument in ConvertToArgv's syntax, or the empty text when there is none or its
  // quote is never closed.
  static void GetFirstArgument(CopiedUString<UTF8>& output, UStringRef<UTF8> const& commandLine);

  // Back to no conversions. For tests.
  static void ClearTranscodeFunctions();
};
