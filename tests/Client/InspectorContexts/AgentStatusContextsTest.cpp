// The wake-on-LAN and upload-status contexts over doubles of the adapter-text reader and the
// upload manager.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Client/Daemon/ControlManager/Ports/WakeOnLanAdapterTextPort.h"
#include "Client/InspectorContexts/ClientInspectorStatusContext.h"
#include "Client/InspectorContexts/ClientWakeOnLanContext.h"
#include "Client/Uploads/Manager/UploadProgressPort.h"
#include "Network/Address/IPAddressText.h"

namespace agent_status_contexts_test {

std::string g_text;
std::string Text() { return g_text; }

// Reads only the one text the tests call good.
class FakeAdapterText : public WakeOnLanAdapterTextPort {
 public:
  WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(UStringRef<UTF8> const& text) const override {
    ++calls;
    if (AsStringView(text) != "good") throw std::runtime_error("not an adapter text");
    WakeOnLANAdapterInfo info;
    info.hardwareAddress = 0x001a2b3c4d5eull;
    info.subnet = IPSubnetUnified(UTextToIPAddress(UTF8Ref("192.168.10.0")), 24);
    info.address = UTextToIPAddress(UTF8Ref("192.168.10.37"));
    info.flag = true;
    return info;
  }
  mutable int calls = 0;
};

std::string Shown(IPAddressUnified const& address) {
  IPAddressText const text = IPAddressToText(address);
  return std::string(text.c_str(), text.size());
}

TEST(ClientWakeOnLanContext, AGoodTextGivesAllFour) {
  FakeAdapterText reader;
  ClientWakeOnLanContext const context(reader, &Text);
  g_text = "good";
  USAsciiStringOfCapacity<68> cidr;
  USAsciiStringOfCapacity<17> mac;
  IPAddressUnified address;
  IPSubnetUnified subnet;
  ASSERT_TRUE(context.GetCidrString(cidr));
  EXPECT_EQ(AsStringView(cidr.Ref()), "192.168.10.0/24");
  ASSERT_TRUE(context.GetMacAddress(mac));
  EXPECT_EQ(AsStringView(mac.Ref()), "00-1a-2b-3c-4d-5e");
  ASSERT_TRUE(context.GetAddress(address));
  EXPECT_EQ(Shown(address), "192.168.10.37");
  ASSERT_TRUE(context.GetSubnetAddress(subnet));
  EXPECT_EQ(Shown(subnet.Address()), "192.168.10.0");
  EXPECT_EQ(subnet.PrefixLength(), 24);
}

TEST(ClientWakeOnLanContext, AnEmptyOrMalformedTextGivesNothingAndLeavesTheOutputs) {
  FakeAdapterText reader;
  ClientWakeOnLanContext const context(reader, &Text);
  for (std::string const text : {"", "bad"}) {
    g_text = text;
    USAsciiStringOfCapacity<68> cidr(UTF8Ref("kept"));
    USAsciiStringOfCapacity<17> mac(UTF8Ref("kept"));
    IPAddressUnified address = UTextToIPAddress(UTF8Ref("10.0.0.1"));
    IPSubnetUnified subnet(UTextToIPAddress(UTF8Ref("10.0.0.0")), 8);
    EXPECT_FALSE(context.GetCidrString(cidr)) << text;
    EXPECT_FALSE(context.GetMacAddress(mac)) << text;
    EXPECT_FALSE(context.GetAddress(address)) << text;
    EXPECT_FALSE(context.GetSubnetAddress(subnet)) << text;
    EXPECT_EQ(AsStringView(cidr.Ref()), "kept");
    EXPECT_EQ(AsStringView(mac.Ref()), "kept");
    EXPECT_EQ(Shown(address), "10.0.0.1");
    EXPECT_EQ(subnet.PrefixLength(), 8);
  }
  // An empty text is not even read.
  EXPECT_EQ(reader.calls, 4);
}

class FakeUploads : public UploadProgressPort {
 public:
  std::string GetUploadProgress() const override { return progress; }
  std::string progress;
};

TEST(ClientInspectorStatusContext, AnswersOnlyWhileAnUploadManagerIsPublished) {
  ClientInspectorStatusContext const context;
  UStringRef<UTF8> const kept = UTF8Ref("kept");
  AutoUString<UTF8> text(UTF8(), kept.begin(), kept.end());
  ASSERT_EQ(ClientInspectorStatusContext::uploadManager, nullptr);
  EXPECT_FALSE(context.GetUploadStatusString(text));
  EXPECT_EQ(AsStringView(text.Ref()), "kept");
  FakeUploads uploads;
  uploads.progress = "2 of 5 files, 40%";
  ClientInspectorStatusContext::uploadManager = &uploads;
  EXPECT_TRUE(context.GetUploadStatusString(text));
  EXPECT_EQ(AsStringView(text.Ref()), "2 of 5 files, 40%");
  uploads.progress.clear();
  EXPECT_TRUE(context.GetUploadStatusString(text));
  EXPECT_EQ(AsStringView(text.Ref()), "");
  ClientInspectorStatusContext::uploadManager = nullptr;
}

}  // namespace agent_status_contexts_test
