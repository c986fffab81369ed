#pragma once
// What the file commands share: the substitution of relevance in their text, views of UTF-8
// text as standard strings, messages formatted with their placeholders filled in order of
// appearance, and the look at a path.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileInfo.h"
#include "Strings/UFormat.h"

namespace file_command_text {

// The text with its relevance expressions substituted through the command's context.
inline bool Substitute(ActionShellCommand& command, UStringRef<UTF8> const& text, CopiedUString<UTF8>& output) {
  EvaluationContext& context = *command.evaluationContext;
  return RelevanceSubstitution::SubstituteStrings(text, output, context.GetInspectorContext(),
                                                  context.GetSetupTimerFunction(),
                                                  context.GetUpdateProcessTableFlagFunction());
}

// The command's arguments substituted; a failure is echoed with the arguments as they stand.
inline bool SubstituteArguments(ActionShellCommand& command, CopiedUString<UTF8>& output) {
  if (Substitute(command, command.arguments.Ref(), output)) return true;
  command.LogEchoSubstitutionFailure(command.arguments.Ref());
  return false;
}

inline std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// The format's placeholders take the values in the order they appear, whatever their names;
// values beyond the placeholders are left out, so that formats of one family can be given the
// same values.
inline std::string FormatValues(char const* format, std::vector<std::string_view> const& values) {
  FormatPlusArguments<0> const chosen = UFormat(UTF8Ref(format), UTF8Ref(format));
  std::size_t placeholders = 0;
  for (UFormatIterator walk(chosen.Key()); walk.GetNextSegment();)
    if (walk.Segment().isExpression && !IsFormatVariableNameReserved(walk.Segment().text)) ++placeholders;
  std::vector<UStringRef<UTF8>> arguments;
  for (std::size_t i = 0; i < std::min(placeholders, values.size()); ++i) arguments.push_back(UTF8Ref(values[i]));
  std::vector<FormatParameterBinding> bindings(arguments.size());
  MakeFormatParameterBindings(chosen.Key(), ConstArrayOf<UStringRef<UTF8>>(arguments.data(), arguments.size()),
                              ArrayOf<FormatParameterBinding>(bindings.data(), bindings.size()));
  ConstArrayOf<FormatParameterBinding> const bound(bindings.data(), bindings.size());
  return Text(MakeUString(FormattedStringIterator(chosen.Text(), bound),
                          FormattedStringIterator::End(chosen.Text(), bound))
                  .Ref());
}

template <typename... Values>
std::string Format(char const* format, Values const&... values) {
  return FormatValues(format, {std::string_view(values)...});
}

// Something stands at the path, a link included (dangling or not).
inline bool Exists(FileLocation const& location) {
  MacintoshPlatform::MacFileInfo info;
  info.Set(location);
  return info.IsValid();
}

}  // namespace file_command_text
