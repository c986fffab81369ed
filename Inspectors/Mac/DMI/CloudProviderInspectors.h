#pragma once
// "cloud provider": the public cloud or virtualisation product the machine runs on, guessed here
// from the hypervisor and the firmware texts and confirmed by the agent's cloud context, which
// fetches the provider's instance metadata. The answer is kept for the process and fetched
// again only when the context asks for a refresh.

#include "Core/SharingPtr.h"
#include "Formats/JSON/JSONValue.h"
#include "Inspectors/Portable/Contexts/InspectorCloudContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

class CloudProviderInspectorFailure : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

class CloudProviderInspectorDefinedError : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

// The provider whose metadata service is asked first.
CloudProviderName GetCandidateProvider();

// Forgets the kept answer, as at the start of a process. For tests.
void ResetCloudProviderForTesting();
