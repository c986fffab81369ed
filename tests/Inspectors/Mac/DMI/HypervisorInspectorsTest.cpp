#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Inspectors/Mac/DMI/CloudProviderInspectors.h"
#include "Inspectors/Mac/DMI/DmiClientIdentifiers.h"
#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Mac/DMI/HypervisorInspectors.h"
#include "Inspectors/Mac/DMI/OemMarkers.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Inspectors/Mac/DMI/SmbiosTableBuilder.h"
#include "tests/Inspectors/Portable/Client/Settings/AgentSettingsTestSupport.h"
#include "tests/TestRoot.h"

namespace hypervisor_inspectors_test {

namespace fs = std::filesystem;
using namespace smbios_table_builder;
using agent_settings_test::Sections;
using agent_settings_test::Value;

// The firmware texts the detection reads; an empty text leaves its field without a string.
struct Machine {
  std::string boardProduct;
  std::string biosVersion;
  std::string systemMaker;
  std::string systemProduct;
  std::string firstDevice;
  std::string chassisMaker;
  std::vector<std::string> oemStrings;
  std::string serial = "S1";
  bool withDevices = true;
};

// Adds the text to the string set unless it is empty, and gives its number (0 for none).
unsigned char StringNumber(std::vector<std::string>& strings, std::string const& text) {
  if (text.empty()) return 0;
  strings.push_back(text);
  return static_cast<unsigned char>(strings.size());
}

Bytes TableOf(Machine const& machine) {
  std::vector<std::string> biosStrings;
  Bytes bios{StringNumber(biosStrings, "Maker"), StringNumber(biosStrings, machine.biosVersion), 0, 0xF0, 0, 0};
  bios.resize(18, 0);
  std::vector<std::string> systemStrings;
  Bytes system{StringNumber(systemStrings, machine.systemMaker), StringNumber(systemStrings, machine.systemProduct),
               0, StringNumber(systemStrings, machine.serial)};
  for (unsigned char byte : {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                             0xFF})
    system.push_back(byte);
  system.push_back(6);
  std::vector<std::string> boardStrings;
  Bytes board{StringNumber(boardStrings, "Board maker"), StringNumber(boardStrings, machine.boardProduct)};
  std::vector<std::string> chassisStrings;
  Bytes chassis{StringNumber(chassisStrings, machine.chassisMaker), 1};
  std::vector<std::string> deviceStrings;
  Bytes devices{0x83, StringNumber(deviceStrings, machine.firstDevice)};
  std::vector<Bytes> structures{Structure(0, bios, biosStrings, 0), Structure(1, system, systemStrings, 1),
                                Structure(2, board, boardStrings, 2), Structure(3, chassis, chassisStrings, 3)};
  if (machine.withDevices) structures.push_back(Structure(10, devices, deviceStrings, 4));
  if (!machine.oemStrings.empty())
    structures.push_back(
        Structure(11, {static_cast<unsigned char>(machine.oemStrings.size())}, machine.oemStrings, 5));
  structures.push_back(Structure(127, {}, {}, 6));
  return Join(structures);
}

struct Dump {
  Bytes table;
  std::string failure;
  int calls = 0;
  std::string folder;
};

Dump& TheDump() {
  static Dump dump;
  return dump;
}

void WriteDump(FileLocation const& file) {
  ++TheDump().calls;
  if (!TheDump().failure.empty()) throw DmiInspectorFailedError(TheDump().failure);
  if (!WriteDmiInfoFile(file, 0x32, TheDump().table.data(), static_cast<unsigned>(TheDump().table.size())))
    throw DmiInspectorFailedError("test writer failed");
}

// The agent's context with a cloud interface that answers from a list and counts its fetches.
class CloudTestContext : public agent_settings_test::TestAgentContext, public InspectorCloudContext {
 public:
  bool GetCloudDataRefresh() const override { return refresh; }
  CloudInspectorData GetCloudInspectorData(CloudProviderName candidate) const override {
    candidates.push_back(candidate);
    CloudInspectorData data;
    data.provider = answer.provider;
    data.document = documents.empty() ? answer.document : documents[std::min(candidates.size(), documents.size()) - 1];
    return data;
  }

  bool refresh = false;
  CloudInspectorData answer;
  // When not empty, fetch n answers document n (the last one from then on).
  std::vector<std::string> documents;
  mutable std::vector<CloudProviderName> candidates;
};

class HypervisorInspectorsTest : public agent_settings_test::AgentSettingsFixture {
 protected:
  void SetUp() override {
    AgentSettingsFixture::SetUp();
    ResetDmiLoaderForTesting();
    ResetCloudProviderForTesting();
    std::string patternPath = zln_test::TestRootPattern("hypervisortestXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    TheDump() = Dump();
    TheDump().folder = pattern;
    auto const folder = [] { return FileLocation(UTF8Ref(TheDump().folder)); };
    m_context.globalLocation = folder;
    m_cloud.globalLocation = folder;
    SetDmiInfoCreator(&WriteDump);
    Use(Machine{});
  }
  void TearDown() override {
    SetDmiInfoCreator(nullptr);
    ResetDmiLoaderForTesting();
    ResetCloudProviderForTesting();
    std::error_code ignored;
    fs::remove_all(TheDump().folder, ignored);
    AgentSettingsFixture::TearDown();
  }
  void Use(Machine const& machine) {
    TheDump().table = TableOf(machine);
    ResetDmiLoaderForTesting();
  }
  void Set(char const* name, std::string const& value) {
    Sections sections;
    sections["Client"][name] = Value(value);
    InstallSettings(std::move(sections));
  }
  std::string Cloud(std::string const& question) { return Answer(m_cloud, question); }

  CloudTestContext m_cloud;
};

std::string const kNoValue = "E: Singular expression refers to nonexistent object.";

struct RuleCase {
  char const* name;
  Machine machine;
  // "" when the machine is no virtual machine.
  char const* hypervisor;
};

TEST_F(HypervisorInspectorsTest, EachRuleInTurn) {
  std::string const markerA = std::string("oem ") + OemMarkers::kHyperV;
  RuleCase const cases[] = {
      {"virtualbox board", {.boardProduct = "VirtualBox"}, "VirtualBox"},
      {"virtualbox bios", {.biosVersion = "VirtualBox"}, "VirtualBox"},
      {"hyper-v", {.boardProduct = "Virtual Machine", .systemMaker = "Microsoft Corporation"}, "Hyper-V"},
      {"virtual machine board of another maker",
       {.boardProduct = "Virtual Machine", .systemMaker = "QEMU"},
       "QEMU"},
      {"virtual machine board alone", {.boardProduct = "Virtual Machine", .systemMaker = "Acme"}, ""},
      {"xen maker", {.systemMaker = "XEN"}, "Xen"},
      {"xen project maker is not that rule", {.systemMaker = "Xen Project"}, ""},
      {"hvm domu", {.systemProduct = "HVM domU"}, "Xen"},
      {"qemu", {.systemMaker = "QEMU"}, "QEMU"},
      {"vmware", {.systemMaker = "VMware, Inc."}, "VMware"},
      {"nutanix", {.systemMaker = "Nutanix"}, "Nutanix"},
      {"google maker", {.systemMaker = "Google"}, "Google Cloud Engine"},
      {"google board", {.boardProduct = "Google Compute"}, "Google Cloud Engine"},
      {"google bios", {.biosVersion = "Google"}, "Google Cloud Engine"},
      {"kvm", {.systemProduct = "KVM"}, "KVM"},
      {"ec2 with nvme", {.systemMaker = "Amazon EC2", .firstDevice = "NVMe 0"}, "KVM"},
      {"ec2 without nvme", {.systemMaker = "Amazon EC2", .firstDevice = "Disk"}, "Amazon EC2 Nitro"},
      {"ec2 without devices", {.systemMaker = "Amazon EC2", .withDevices = false}, "Amazon EC2 Nitro"},
      {"ec2 chassis", {.boardProduct = "amazon", .chassisMaker = "Amazon EC2"}, "Amazon EC2 Nitro"},
      {"amazon xen",
       {.systemMaker = "Amazon", .chassisMaker = "Xen", .oemStrings = {"other", "Xen 4.2"}},
       "Xen"},
      {"amazon xen oem without xen chassis",
       {.systemMaker = "Amazon", .chassisMaker = "Amazon", .oemStrings = {"xen"}},
       "Unknown Hypervisor"},
      {"amazon only in the bios", {.biosVersion = "1.0-amazon"}, "Unknown Hypervisor"},
      {"none", {}, ""},
      {"marker a beats every rule",
       {.boardProduct = "VirtualBox", .systemMaker = "QEMU", .oemStrings = {"first", markerA}},
       "Hyper-V"},
      {"marker b", {.systemMaker = "QEMU", .oemStrings = {OemMarkers::kVMware}}, "VMware"},
      {"marker c", {.oemStrings = {OemMarkers::kXen}}, "Xen"},
      {"first marker decides",
       {.oemStrings = {std::string("x") + OemMarkers::kXen, OemMarkers::kHyperV}},
       "Xen"},
  };
  for (RuleCase const& c : cases) {
    Use(c.machine);
    std::string const expected = *c.hypervisor == 0 ? "A: False" : "A: True";
    EXPECT_EQ(Answer("virtual machine of operating system"), expected) << c.name;
    EXPECT_EQ(Answer("hypervisor of operating system"), *c.hypervisor == 0 ? kNoValue : std::string("A: ") + c.hypervisor)
        << c.name;
    EXPECT_EQ(Answer("virtual of hardware"), expected) << c.name;
  }
}

TEST_F(HypervisorInspectorsTest, TheOverrideWinsEvenWithoutTheTable) {
  Set("_ZLNClient_HypervisorOverride", "MyHV");
  EXPECT_EQ(Answer("(virtual machine of it, hypervisor of it) of operating system"), "A: True, MyHV");
  EXPECT_EQ(Answer("virtual of hardware"), "A: True");
  Sections sections;
  sections["Client"]["_ZLNClient_HypervisorOverride"] = Value("MyHV");
  sections["Client"]["_ZLNClient_Inspector_DisableDMI"] = Value("1");
  InstallSettings(std::move(sections));
  ResetDmiLoaderForTesting();
  int const written = TheDump().calls;
  EXPECT_EQ(Answer("(virtual machine of it, hypervisor of it) of operating system"), "A: True, MyHV");
  EXPECT_EQ(Answer("exists dmi"), "E: dmi inspector is disabled");
  Set("_ZLNClient_Inspector_DisableDMI", "1");
  EXPECT_EQ(Answer("hypervisor of operating system"), "E: dmi inspector is disabled");
  EXPECT_EQ(TheDump().calls, written);
}

TEST_F(HypervisorInspectorsTest, HardwareSerialUuidAndProxied) {
  Use(Machine{.systemMaker = "QEMU"});
  EXPECT_EQ(Answer("(serial of hardware, proxied of hardware, virtual of hardware)"), "A: S1, False, True");
  EXPECT_EQ(Answer("uuid of hardware"), "A: 00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(Answer("uuid of system_information 1 of dmi"), "A: 33221100-5544-7766-8899-aabbccddeeff");
  for (char const* serial : {"", "X"}) {
    Use(Machine{.serial = serial});
    EXPECT_EQ(Answer("serial of hardware"), kNoValue) << serial;
  }
  Use(Machine{.serial = "XY"});
  EXPECT_EQ(Answer("serial of hardware"), "A: XY");
  // A system information structure too short for its UUID.
  TheDump().table = Join({Structure(1, {0, 0, 0, 0, 1, 2}, {}, 1), Structure(127, {}, {}, 2)});
  ResetDmiLoaderForTesting();
  EXPECT_EQ(Answer("uuid of hardware"), kNoValue);
  TheDump().table = Join({Structure(127, {}, {}, 2)});
  ResetDmiLoaderForTesting();
  EXPECT_EQ(Answer("uuid of hardware"), kNoValue);
}

TEST_F(HypervisorInspectorsTest, HardwareWithoutATableFailsButExists) {
  TheDump().failure = "cannot read";
  std::string const serial = Answer("serial of hardware");
  EXPECT_NE(serial.find("dmi inspector error creating dmi.info"), std::string::npos) << serial;
  EXPECT_EQ(Answer("uuid of hardware"), serial);
  EXPECT_EQ(Answer("exists hardware"), "A: True");
  EXPECT_EQ(Answer("proxied of hardware"), "A: False");
}

TEST_F(HypervisorInspectorsTest, ClientIdentifiersComeFromTheTable) {
  ASSERT_EQ(Answer("exists dmi"), "A: True");
  {
    InspectorContextMaintainer const installed(&m_context);
    ClientIdentifiers const read = DmiClientIdentifiers().Read();
    EXPECT_EQ(read.hardwareSerial, "S1");
    EXPECT_EQ(std::string(AsStringView(UuidAsString(read.hardwareUuid).Ref())), "00112233-4455-6677-8899-aabbccddeeff");
  }
  ResetDmiLoaderForTesting();
  TheDump().failure = "cannot read";
  InspectorContextMaintainer const installed(&m_context);
  ClientIdentifiers const read = DmiClientIdentifiers().Read();
  EXPECT_EQ(read.hardwareSerial, "");
  EXPECT_EQ(read.hardwareUuid, uuid());
}

struct CandidateCase {
  char const* name;
  Machine machine;
  CloudProviderName candidate;
};

TEST_F(HypervisorInspectorsTest, CandidateProviders) {
  CandidateCase const cases[] = {
      {"physical", {}, CloudProviders::kOnPremises},
      {"hyper-v", {.boardProduct = "Virtual Machine", .systemMaker = "Microsoft"}, CloudProviders::kAzure},
      {"vmware", {.systemMaker = "VMware"}, CloudProviders::kVMware},
      {"kvm", {.systemProduct = "KVM"}, CloudProviders::kGoogle},
      {"kvm with amazon", {.biosVersion = "amazon", .systemProduct = "KVM"}, CloudProviders::kAmazon},
      {"kvm on ec2", {.systemMaker = "Amazon EC2", .firstDevice = "NVMe"}, CloudProviders::kAmazon},
      {"google", {.systemMaker = "Google"}, CloudProviders::kGoogle},
      {"virtualbox", {.boardProduct = "VirtualBox"}, CloudProviders::kVirtualBox},
      {"xen", {.systemMaker = "Xen"}, CloudProviders::kNotIdentified},
      {"xen on amazon", {.biosVersion = "4.2.amazon", .systemProduct = "HVM domU"}, CloudProviders::kAmazon},
      {"qemu", {.systemMaker = "QEMU"}, CloudProviders::kNotIdentified},
      {"nutanix", {.systemMaker = "Nutanix"}, CloudProviders::kNutanix},
      {"nitro", {.systemMaker = "Amazon EC2"}, CloudProviders::kAmazon},
      {"unknown", {.biosVersion = "amazon"}, CloudProviders::kNotIdentified},
  };
  for (CandidateCase const& c : cases) {
    Use(c.machine);
    ResetCloudProviderForTesting();
    m_cloud.candidates.clear();
    m_cloud.answer = CloudInspectorData{CloudProviders::kOnPremises, "{}"};
    EXPECT_EQ(Cloud("exists cloud provider"), "A: True") << c.name;
    ASSERT_EQ(m_cloud.candidates.size(), 1u) << c.name;
    EXPECT_EQ(m_cloud.candidates[0], c.candidate) << c.name;
  }
}

TEST_F(HypervisorInspectorsTest, CloudProviderAnswersFromTheContextAndKeepsIt) {
  m_cloud.answer = CloudInspectorData{CloudProviders::kOnPremises, "{}"};
  EXPECT_EQ(Cloud("(name of it, unique id of it, number of keys of instance data of it) of cloud provider"),
            "A: On Premises, (  ), 0");
  EXPECT_EQ(m_cloud.candidates, std::vector<CloudProviderName>{CloudProviders::kOnPremises});

  Use(Machine{.boardProduct = "Virtual Machine", .systemMaker = "Microsoft Corporation"});
  ResetCloudProviderForTesting();
  m_cloud.candidates.clear();
  m_cloud.answer = CloudInspectorData{
      CloudProviders::kAzure,
      R"({"compute":{"location":"westeurope","vmId":"vm-1","version":"7"},)"
      R"("network":{"interface":[{"ipv4":{"ipAddress":[{"privateIpAddress":"10.0.0.4"}]}}]}})"};
  EXPECT_EQ(Cloud("(name of it, region of it, unique id of it, version of it, private ip of it) of cloud provider"),
            "A: Microsoft Azure, westeurope, vm-1, 7, 10.0.0.4");
  EXPECT_EQ(Cloud("names of keys of instance data of cloud provider"), "A: compute\nA: network");
  EXPECT_EQ(Cloud("path \"$.compute.vmId\" of instance data of cloud provider as string"), "A: vm-1");
  EXPECT_EQ(Cloud("path \"$.compute.zone\" of instance data of cloud provider"),
            "E: The expression could not be evaluated: InvalidJSONPath");
  EXPECT_EQ(m_cloud.candidates, std::vector<CloudProviderName>{CloudProviders::kAzure});

  // A document without the provider's path, and the provider without a key for the property.
  ResetCloudProviderForTesting();
  m_cloud.answer = CloudInspectorData{CloudProviders::kAzure, R"({"compute":{}})"};
  std::string const missing = Cloud("region of cloud provider");
  EXPECT_EQ(missing, "E: The expression could not be evaluated: InvalidJSONPath");
  ResetCloudProviderForTesting();
  m_cloud.answer = CloudInspectorData{CloudProviders::kGoogle, R"({"id":12,"zone":"z"})"};
  EXPECT_EQ(Cloud("(name of it, version of it, unique id of it, region of it) of cloud provider"),
            "A: Google Cloud Platform, (  ), 12, z");

  ResetCloudProviderForTesting();
  m_cloud.answer = CloudInspectorData{CloudProviders::kUnrecognized, "{}"};
  EXPECT_EQ(Cloud("name of cloud provider"), "A: Unrecognized");
  ResetCloudProviderForTesting();
  m_cloud.answer = CloudInspectorData{99, "{}"};
  EXPECT_EQ(Cloud("name of cloud provider"), "A: Unknown");
}

TEST_F(HypervisorInspectorsTest, AFailedFetchIsKeptUntilARefresh) {
  m_cloud.answer = CloudInspectorData{CloudProviders::kAmazon, "not json"};
  EXPECT_EQ(Cloud("name of cloud provider"), "E: cloud provider inspector failed to retrieve data");
  EXPECT_EQ(Cloud("(name of it, number of keys of instance data of it) of cloud provider"), "A: Unrecognized, 0");
  EXPECT_EQ(m_cloud.candidates.size(), 1u);
  m_cloud.answer = CloudInspectorData{CloudProviders::kAmazon, R"({"region":"r"})"};
  m_cloud.refresh = true;
  EXPECT_EQ(Cloud("(name of it, region of it) of cloud provider"), "A: Amazon Web Services, r");
  EXPECT_EQ(m_cloud.candidates.size(), 2u);
  // A table that cannot be read fails the determination too.
  TheDump().failure = "cannot read";
  ResetDmiLoaderForTesting();
  EXPECT_EQ(Cloud("name of cloud provider"), "E: cloud provider inspector failed to retrieve data");
  m_cloud.refresh = false;
  EXPECT_EQ(Cloud("name of cloud provider"), "A: Unrecognized");
}

TEST_F(HypervisorInspectorsTest, InstanceDataKeepsItsTreeAfterARefresh) {
  m_cloud.refresh = true;
  m_cloud.answer.provider = CloudProviders::kAmazon;
  m_cloud.documents = {R"({"region":"first"})", R"({"region":"second"})"};
  EXPECT_EQ(Cloud("(it as string) of jsons of (instance data of cloud provider ; instance data of cloud provider)"),
            "A: {\"region\":\"first\"}\nA: {\"region\":\"second\"}");
}

TEST_F(HypervisorInspectorsTest, DisablingSettingAndContext) {
  m_cloud.answer = CloudInspectorData{CloudProviders::kOnPremises, "{}"};
  Set("_ZLNClient_Inspector_DisableCloudProvider", "1");
  EXPECT_EQ(Cloud("name of cloud provider"), "E: cloud provider inspector is disabled");
  EXPECT_TRUE(m_cloud.candidates.empty());
  for (char const* value : {"true", "0", "1 "}) {
    Set("_ZLNClient_Inspector_DisableCloudProvider", value);
    EXPECT_EQ(Cloud("name of cloud provider"), "A: On Premises") << value;
  }
  EXPECT_EQ(Answer("name of cloud provider"), "E: No inspector context.");
}

}  // namespace hypervisor_inspectors_test
