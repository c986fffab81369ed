#include "Client/Usage/UsageErrors.h"

ConstData auInspectorDefinedError::Message() const { return "application usage inspector is disabled"_cd; }

ConstData ausInspectorDefinedError::Message() const { return "application usage summary inspector is disabled"_cd; }

ausNameInspectorDefinedError::ausNameInspectorDefinedError(std::string_view name)
    : m_message("application usage summary " + std::string(name) + " not configured for tracking") {}

ConstData ausNameInspectorDefinedError::Message() const { return ConstData(std::string_view(m_message)); }
