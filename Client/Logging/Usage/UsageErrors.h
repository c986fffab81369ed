#pragma once
// The errors the application-usage inspectors report instead of a value.

#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/EngineErrors.h"

// Application events are switched off.
class auInspectorDefinedError : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

// Usage summaries are switched off.
class ausInspectorDefinedError : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

// The program is not among those selected for summaries.
// Content reads the text as it stands, "<name>" included: it names no application.
class ausNameInspectorDefinedError : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};
