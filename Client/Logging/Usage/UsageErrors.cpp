#include "Client/Logging/Usage/UsageErrors.h"

ConstData auInspectorDefinedError::Message() const { return "application usage inspector is disabled"_cd; }

ConstData ausInspectorDefinedError::Message() const { return "application usage summary inspector is disabled"_cd; }

ConstData ausNameInspectorDefinedError::Message() const {
  return "application usage summary <name> not configured for tracking"_cd;
}
