#pragma once
// A failed internal requirement: reported to the "critical" log and thrown.

#include "Core/ExceptionPL.h"

class RequirementFailure : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// Both texts are NUL-terminated in the local 8-bit code page; only the base name of the
// source file is reported. Throws RequirementFailure with
// "Requirement failure at {file}: {line} ({condition})". Any thread may call it.
[[noreturn]] void ShowRequirementFailure(char const* sourceFile, unsigned int line, char const* condition);

// Sends "REQUIREMENT FAILURE: {condition} ({file}:{line})" to the "critical" log when somebody
// writes it.
void LogAssertionFailure(char const* sourceFile, unsigned int line, char const* condition);
