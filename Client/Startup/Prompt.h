#pragma once
// The question the command-line verbs ask the person at the terminal.

#include "Core/ExceptionPL.h"
#include "Core/StringFamily/UString.h"

// Standard input ended or failed before an answer was read.
class PromptFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// Writes the prompt to standard error and reads one line from standard input, without its line
// end; an empty answer gives the default. Throws PromptFailed when no line can be read.
AutoUString<UTF8> Prompt(UStringRef<UTF8> const& prompt, UStringRef<UTF8> const& defaultAnswer);
