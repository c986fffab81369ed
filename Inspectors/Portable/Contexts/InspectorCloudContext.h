#pragma once
// How the cloud-provider inspectors learn which public cloud the machine runs in and read its
// instance metadata: given the provider they guess from the hardware description, the agent
// fetches the provider's metadata document (trying the others when that fails) and hands back
// the provider that answered with the document as JSON text. The inspectors parse the JSON.

#include <cstdint>
#include <string>

// The providers, and the kinds of machine that have none.
using CloudProviderName = std::uint32_t;
namespace CloudProviders {
inline constexpr CloudProviderName kAmazon = 0;
inline constexpr CloudProviderName kAzure = 1;
inline constexpr CloudProviderName kGoogle = 2;
inline constexpr CloudProviderName kOnPremises = 3;
inline constexpr CloudProviderName kNotIdentified = 4;
// No provider answered.
inline constexpr CloudProviderName kUnrecognized = 5;
inline constexpr CloudProviderName kVMware = 6;
inline constexpr CloudProviderName kVirtualBox = 7;
inline constexpr CloudProviderName kNutanix = 8;
}  // namespace CloudProviders

struct CloudInspectorData {
  CloudProviderName provider = CloudProviders::kUnrecognized;
  // UTF-8 JSON; "{}" when there is none.
  std::string document = "{}";
};

class InspectorCloudContext {
 public:
  InspectorCloudContext() = default;
  InspectorCloudContext(InspectorCloudContext const&) = delete;
  InspectorCloudContext& operator=(InspectorCloudContext const&) = delete;
  virtual ~InspectorCloudContext() = default;

  // True asks the inspectors to fetch the document again.
  virtual bool GetCloudDataRefresh() const = 0;
  // Never throws: every failure ends in a record.
  virtual CloudInspectorData GetCloudInspectorData(CloudProviderName candidate) const = 0;
};
