#include "Client/Relays/Registration/InspectorIdentitySource.h"

#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"

RegistrationIdentitySource::Evaluated InspectorIdentitySource::Evaluate(std::string_view expression) {
  Evaluated result;
  try {
    RelevanceStringEvaluation const values = EvaluateString(m_context, UTF8Ref(expression), "string");
    for (CopiedUString<UTF8> const& value : values.values) result.text.append(AsStringView(value.Ref()));
    result.succeeded = true;
  } catch (RelevanceStringEvaluationError const&) {
    result.text.clear();
  }
  return result;
}

std::string InspectorIdentitySource::DirectoryDeviceId() {
  return ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().deviceId;
}

std::string InspectorIdentitySource::DirectoryDistinguishedName() {
  return ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().distinguishedName;
}
