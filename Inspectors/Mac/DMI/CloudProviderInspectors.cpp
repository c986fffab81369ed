#include "Inspectors/Mac/DMI/CloudProviderInspectors.h"

#include <mutex>
#include <string>
#include <string_view>

#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONPath.h"
#include "Inspectors/Mac/DMI/HypervisorInspectors.h"
#include "Inspectors/Mac/DMI/SmbiosInspectors.h"
#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"
#include "Inspectors/Portable/Documents/JSONInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

ConstData CloudProviderInspectorFailure::Message() const {
  return ConstData(std::string_view("cloud provider inspector failed to retrieve data"));
}

ConstData CloudProviderInspectorDefinedError::Message() const {
  return ConstData(std::string_view("cloud provider inspector is disabled"));
}

namespace {

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool AnyContains(std::string const& a, std::string const& b, std::string const& c, std::string_view part) {
  return a.find(part) != std::string::npos || b.find(part) != std::string::npos || c.find(part) != std::string::npos;
}

// The answer kept for the process. Evaluations may run on more than one thread (the background
// evaluation has its own), so the two are read and replaced under the lock.
struct CloudCache {
  std::mutex lock;
  CloudProviderName provider = CloudProviders::kNotIdentified;
  SharingPtr<JSONValue> document;
};

CloudCache& Cache() {
  static CloudCache cache;
  return cache;
}

SharingPtr<JSONValue> EmptyObject() {
  static char const text[] = "{}";
  return ParseJSONToTree(UTF8Ref(text));
}

bool DisabledBySetting() {
  static inspector_string const name(UTF8Ref("_ZLNClient_Inspector_DisableCloudProvider"));
  try {
    auto const bytes = UTF8BytesOf(value_of(setting_of_client(name)));
    return bytes.end() - bytes.begin() == 1 && bytes.begin()[0] == '1';
  } catch (...) {
    return false;
  }
}

// Brings the kept answer up to date: on the first use of the process and on every refresh the
// context asks for.
void UpdateCache() {
  auto const* const context = dynamic_cast<InspectorCloudContext const*>(Get_Generic_Inspector_Context());
  if (context == nullptr) throw NoInspectorContext();
  CloudCache& cache = Cache();
  std::lock_guard<std::mutex> const held(cache.lock);
  if (!context->GetCloudDataRefresh() && cache.provider != CloudProviders::kNotIdentified) return;
  try {
    CloudInspectorData const data = context->GetCloudInspectorData(GetCandidateProvider());
    CheckDocumentLength("JSON text", data.document.size(), kMaximumDocumentFileLength);
    SharingPtr<JSONValue> tree = ParseJSONToTree(UTF8Ref(data.document));
    cache.provider = data.provider;
    cache.document = std::move(tree);
  } catch (...) {
    // Kept until the next refresh, so that a failing service is not asked on every evaluation.
    cache.provider = CloudProviders::kUnrecognized;
    cache.document = EmptyObject();
    throw CloudProviderInspectorFailure();
  }
}

struct CloudState {
  CloudProviderName provider;
  SharingPtr<JSONValue> document;
};

CloudState CurrentState() {
  CloudCache& cache = Cache();
  std::lock_guard<std::mutex> const held(cache.lock);
  return CloudState{cache.provider, cache.document ? cache.document : EmptyObject()};
}

char const* ProviderName(CloudProviderName provider) {
  switch (provider) {
    case CloudProviders::kAmazon: return "Amazon Web Services";
    case CloudProviders::kAzure: return "Microsoft Azure";
    case CloudProviders::kGoogle: return "Google Cloud Platform";
    case CloudProviders::kOnPremises: return "On Premises";
    case CloudProviders::kUnrecognized: return "Unrecognized";
    case CloudProviders::kVMware: return "VMware";
    case CloudProviders::kVirtualBox: return "VirtualBox";
    case CloudProviders::kNutanix: return "Nutanix";
    default: return "Unknown";
  }
}

enum CloudKey { kUniqueId = 0, kVersion = 1, kRegion = 2, kPrivateIp = 3 };

// Where each provider's metadata document keeps the keys; null where it has none.
char const* KeyPath(CloudProviderName provider, CloudKey key) {
  static char const* const amazon[] = {"$.instanceId", "$.version", "$.region", "$.privateIp"};
  static char const* const azure[] = {"$.compute.vmId", "$.compute.version", "$.compute.location",
                                      "$.network.interface[0].ipv4.ipAddress[0].privateIpAddress"};
  static char const* const google[] = {"$.id", nullptr, "$.zone", "$.networkInterfaces[0].ip"};
  switch (provider) {
    case CloudProviders::kAmazon: return amazon[key];
    case CloudProviders::kAzure: return azure[key];
    case CloudProviders::kGoogle: return google[key];
    default: return nullptr;
  }
}

class cloud_provider {
 public:
  static char const* TypeName() { return "cloud provider"; }

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class instance_data {
 public:
  instance_data() = default;
  explicit instance_data(SharingPtr<JSONValue> tree) : m_tree(std::move(tree)) {}
  SharingPtr<JSONValue> const& Tree() const { return m_tree; }
  static char const* TypeName() { return "instance data"; }

 private:
  SharingPtr<JSONValue> m_tree;
};

cloud_provider CloudProvider_of_world() {
  if (DisabledBySetting()) throw CloudProviderInspectorDefinedError();
  UpdateCache();
  return cloud_provider();
}

inspector_string name_of(cloud_provider const&) { return inspector_string(UTF8Ref(ProviderName(CurrentState().provider))); }

inspector_string FindInJSON(CloudKey key) {
  CloudState const state = CurrentState();
  char const* const path = KeyPath(state.provider, key);
  if (path == nullptr) return inspector_string(UTF8Ref(""));
  return AsString(json_value(ParseJSONPath(UTF8Ref(path), state.document)));
}

inspector_string unique_id_of(cloud_provider const&) { return FindInJSON(kUniqueId); }
inspector_string version_of(cloud_provider const&) { return FindInJSON(kVersion); }
inspector_string region_of(cloud_provider const&) { return FindInJSON(kRegion); }
inspector_string private_ip_of(cloud_provider const&) { return FindInJSON(kPrivateIp); }
instance_data instance_data_of(cloud_provider const&) { return instance_data(CurrentState().document); }

json_value json_of(instance_data const& data) { return json_value(data.Tree()); }
json_value path_of(inspector_string const& path, Of, instance_data const& data) {
  return json_value(ParseJSONPath(path.Ref(), data.Tree()));
}

class instance_key_iterator {
 public:
  json_key First(Of, instance_data const& data) {
    m_tree = data.Tree();
    if (!m_tree) throw NoSuchObject();
    m_position = JSONValueGet::Get<JSONObject>(*m_tree).GetPairs().begin();
    return Next(Of{}, data);
  }
  json_key Next(Of, instance_data const&) {
    if (!m_tree) throw NoSuchObject();
    JSONObject const& object = JSONValueGet::Get<JSONObject>(*m_tree);
    if (m_position == object.GetPairs().end()) throw NoSuchObject();
    auto const& [name, member] = *m_position++;
    return json_key(inspector_string(name.Ref()), member);
  }

 private:
  SharingPtr<JSONValue> m_tree;
  JSONObject::Pairs::const_iterator m_position;
};

Type<cloud_provider, NotFingerprintable> const cloudProviderType;
Type<instance_data, NotFingerprintable> const instanceDataType;
GlobalProperty<cloud_provider> const cloudProviderOfWorld("cloud provider", "cloud providers", CloudProvider_of_world,
                                                          DependsOnlyOnParameters);
Property<cloud_provider, inspector_string> const providerName("name", "names", name_of, nullptr);
Property<cloud_provider, inspector_string> const uniqueId("unique id", "unique ids", unique_id_of, nullptr);
Property<cloud_provider, inspector_string> const version("version", "versions", version_of, nullptr);
Property<cloud_provider, inspector_string> const region("region", "regions", region_of, nullptr);
Property<cloud_provider, inspector_string> const privateIp("private ip", "private ips", private_ip_of, nullptr);
Property<cloud_provider, instance_data> const instanceData("instance data", "instances data", instance_data_of, nullptr);
Property<instance_data, json_value> const instanceJson("json", "jsons", json_of, nullptr);
PropertyByIndexOfObject<json_value, inspector_string, instance_data> const instancePath("path", "paths", path_of,
                                                                                       nullptr);
IteratedPropertyOfObject<instance_key_iterator, json_key, instance_data> const instanceKeys(
    "key", "keys", &instance_key_iterator::First, &instance_key_iterator::Next, nullptr);

}  // namespace

CloudProviderName GetCandidateProvider() {
  if (!VirtualMachineOf(Os_of_world())) return CloudProviders::kOnPremises;
  HypervisorCode const code = GetHypervisor();
  dmi_info const& dmi = Dmi_of_world();
  std::string const board = Lowered(GetNamedValueOfNamedBIOSStructure(dmi, "base_board_information", "product"));
  std::string const bios = Lowered(GetNamedValueOfNamedBIOSStructure(dmi, "bios_information", "bios_version"));
  std::string const maker = Lowered(GetNamedValueOfNamedBIOSStructure(dmi, "system_information", "manufacturer"));
  switch (code) {
    case HypervisorCode::VMware: return CloudProviders::kVMware;
    case HypervisorCode::HyperV: return CloudProviders::kAzure;
    case HypervisorCode::KVM:
      if (AnyContains(bios, board, maker, "google")) return CloudProviders::kGoogle;
      if (AnyContains(bios, board, maker, "amazon")) return CloudProviders::kAmazon;
      return CloudProviders::kGoogle;
    case HypervisorCode::GoogleCloudEngine: return CloudProviders::kGoogle;
    case HypervisorCode::VirtualBox: return CloudProviders::kVirtualBox;
    case HypervisorCode::Xen:
    case HypervisorCode::QEMU:
      return AnyContains(bios, board, maker, "amazon") ? CloudProviders::kAmazon : CloudProviders::kNotIdentified;
    case HypervisorCode::Nutanix: return CloudProviders::kNutanix;
    case HypervisorCode::AmazonEC2Nitro: return CloudProviders::kAmazon;
    default: return CloudProviders::kNotIdentified;
  }
}

void ResetCloudProviderForTesting() {
  CloudCache& cache = Cache();
  std::lock_guard<std::mutex> const held(cache.lock);
  cache.provider = CloudProviders::kNotIdentified;
  cache.document = SharingPtr<JSONValue>();
}
