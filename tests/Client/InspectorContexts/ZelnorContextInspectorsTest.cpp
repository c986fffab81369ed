// The agent's own context answering the client's evaluation-cycle and character-set phrases
// from the entries the evaluation manager and transcoding fill.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/Inspectors/Portable/Client/TestTimingController.h"

namespace zelnor_context_inspectors_test {

using interrupter_test::ManualClock;
using interrupter_test::ManualCpuTime;
using interrupter_test::RecordingController;

struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};

// The one value as text; "!" when there is none.
std::string Evaluate(InspectorContext const& context, std::string const& text) {
  InspectorContextMaintainer const maintainer(&context);
  std::unique_ptr<InspectorExpression, DeleteExpression> const expression(Create_New_Inspector_Expression(&context));
  try {
    Add_Text_To_Inspector_Expression(*expression, UTF8Ref(text));
    End_Text_Of_Inspector_Expression(*expression);
    Coerce_Inspector_Expression(*expression, "string", "string");
    void const* const value = First_Value_Of_Inspector_Expression(*expression);
    if (!value) return "!";
    return MakeString(static_cast<inspector_string const*>(value)->Bytes());
  } catch (ArgumentDoesNotExist const&) {
    return "!";
  } catch (NoSuchObject const&) {
    return "!";
  }
}

TimeInterval g_average{0};
TimeInterval const* NoIntervals() { return nullptr; }

class ZelnorContextInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClientSelfInspectors();
    // Three folders below one every machine has, as the bundle layout puts the executable.
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref("/usr/lib/Contents/MacOS/ZLNAgent")));
    ClientTranscode::Reset();
  }
  void TearDown() override { ClientTranscode::Reset(); }

  RecordingController controller;
};

TEST_F(ZelnorContextInspectorsTest, AnAverageCycleBelowAMillisecondIsZeroMilliseconds) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  context.avgCycleTime = [] { return g_average; };
  context.evaluationTimeIntervals = &NoIntervals;
  g_average = TimeInterval(999);
  EXPECT_EQ(Evaluate(context, "average of evaluationcycle of client"), "0");
  EXPECT_EQ(Evaluate(context, "average duration of evaluationcycle of client = 999 * microsecond"), "True");
  // Before the first cycle: no average, no maximum, while the durations read zero.
  g_average = TimeInterval(0);
  EXPECT_EQ(Evaluate(context, "exists average of evaluationcycle of client"), "False");
  EXPECT_EQ(Evaluate(context, "exists maximum duration of evaluationcycle of client"), "False");
  EXPECT_EQ(Evaluate(context, "total duration of evaluationcycle of client = 0 * second"), "True");
}

class FixedEnvironment : public ClientTranscodeEnvironment {
 public:
  void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const override {
    report = "ISO-8859-1";
    vkf = "windows-1252";
  }
  std::optional<std::string> TextSetting(std::string const&) const override { return std::nullopt; }
  std::optional<bool> BooleanSetting(std::string const&) const override { return std::nullopt; }
  void DebugMessage(std::string_view) const override {}
};

TEST_F(ZelnorContextInspectorsTest, TheCharacterSetPhrasesReadTranscoding) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  EXPECT_EQ(Evaluate(context, "exists report character set of client"), "False");
  FixedEnvironment const environment;
  ClientTranscode::Configure(environment);
  EXPECT_EQ(Evaluate(context, "report character set of client"), "ISO_8859-1:1987");
  EXPECT_EQ(Evaluate(context, "vkf character set of client"), "windows-1252");
  EXPECT_EQ(Evaluate(context, "local character set of client"), "UTF-8");
  InspectorContextMaintainer const maintainer(&context);
  EXPECT_TRUE(CurrentInspectorContext<InspectorTranscodeContext>().RequiredForVkfAndUTF8());
}

// The restarts actions asked for, under a system root whose kernel statistics the test writes.
class ZelnorPendingRestartTest : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    zln_test::SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/proc");
    std::ofstream(m_root + "/proc/stat") << "cpu  1 2 3 4\nbtime 1700000000\n";
    ForgetPendingRestartList();
  }
  void TearDown() override {
    ForgetPendingRestartList();
    zln_test::SiteStoreFolder::TearDown();
  }

  RecordingController controller;
};

TEST_F(ZelnorPendingRestartTest, ThePendingRestartPhrasesReadTheRecordedRestarts) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  EXPECT_EQ(Evaluate(context, "pending restart"), "False");
  EXPECT_EQ(Evaluate(context, "number of pending restart names"), "0");
  SetRestartPending(UTF8Ref("Patch"));
  SetRestartPending(UTF8Ref("Reboot"));
  EXPECT_EQ(Evaluate(context, "pending restart"), "True");
  EXPECT_EQ(Evaluate(context, "pending restart \"reboot\""), "True");
  EXPECT_EQ(Evaluate(context, "pending restart \"Other\""), "False");
  EXPECT_EQ(Evaluate(context, "concatenation \",\" of pending restart names"), "Patch,Reboot");
}

}  // namespace zelnor_context_inspectors_test

namespace zelnor_context_inspectors_test {

class FixedWakeOnLan final : public WakeOnLanContext {
 public:
  bool GetCidrString(USAsciiStringOfCapacity<68>&) const override { return false; }
  bool GetMacAddress(USAsciiStringOfCapacity<17>& text) const override {
    static constexpr char kMac[] = "00-11-22-33-44-55";
    auto const* const units = reinterpret_cast<USAscii::Unit const*>(kMac);
    text = USAsciiStringOfCapacity<17>(UStringRef<USAscii>(units, units + sizeof kMac - 1));
    return true;
  }
  bool GetAddress(IPAddressUnified&) const override { return false; }
  bool GetSubnetAddress(IPSubnetUnified&) const override { return false; }
};

class FixedCloud final : public InspectorCloudContext {
 public:
  bool GetCloudDataRefresh() const override { return true; }
  CloudInspectorData GetCloudInspectorData(CloudProviderName candidate) const override {
    asked = candidate;
    return CloudInspectorData{CloudProviders::kGoogle, "{\"id\": 7}"};
  }
  mutable CloudProviderName asked = CloudProviders::kUnrecognized;
};

TEST_F(ZelnorContextInspectorsTest, TheWakeOnLanIdentityAndCloudMetadataComeFromWhatStartUpInstalled) {
  ZelnorContext context(controller, &ManualClock, &ManualCpuTime);
  InspectorCloudContext const& cloud = context;
  // Nothing installed: no identity, no provider, nothing to refresh.
  EXPECT_EQ(Evaluate(context, "registration mac address of client"), "!");
  EXPECT_FALSE(cloud.GetCloudDataRefresh());
  EXPECT_EQ(cloud.GetCloudInspectorData(CloudProviders::kAmazon).provider, CloudProviders::kUnrecognized);
  EXPECT_EQ(cloud.GetCloudInspectorData(CloudProviders::kAmazon).document, "{}");

  FixedWakeOnLan const wakeOnLan;
  FixedCloud const metadata;
  context.SetWakeOnLanContext(&wakeOnLan);
  context.SetCloudContext(&metadata);
  EXPECT_EQ(Evaluate(context, "registration mac address of client"), "00-11-22-33-44-55");
  EXPECT_TRUE(cloud.GetCloudDataRefresh());
  CloudInspectorData const data = cloud.GetCloudInspectorData(CloudProviders::kAzure);
  EXPECT_EQ(metadata.asked, CloudProviders::kAzure);
  EXPECT_EQ(data.provider, CloudProviders::kGoogle);
  EXPECT_EQ(data.document, "{\"id\": 7}");
}

}  // namespace zelnor_context_inspectors_test
