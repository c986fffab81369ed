#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Daemon/Compliance/Agent/AgentClientAPIServices.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Sites/Store/Site.h"
#include "tests/Client/Daemon/Compliance/ComplianceTestSupport.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace {

constexpr char kAgentSiteURL[] = "http://relay.test:52311/cgi-bin/zlngather.exe/agentcompliance";

class AgentClientAPIServicesTest : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    m_site = Site::CreateSite(SiteType(), URL(UTF8Ref(kAgentSiteURL)), "agentcompliance", "");
    ASSERT_NE(m_site, nullptr);
    m_folder = std::string(AsStringView(m_site->SiteFolder().Path()));
  }

  Site* m_site = nullptr;
  std::string m_folder;
};

TEST_F(AgentClientAPIServicesTest, SitesAreFoundByTheirURL) {
  ClientAPIServices const services = AgentClientAPIServices();
  EXPECT_EQ(services.findSiteFolder(kAgentSiteURL), std::optional<std::string>(m_folder));
  EXPECT_EQ(services.findSiteFolder("http://relay.test:52311/cgi-bin/zlngather.exe/other"), std::nullopt);
  EXPECT_EQ(services.findSiteFolder("not a url at all"), std::nullopt);
}

TEST_F(AgentClientAPIServicesTest, TheGatherOfAllSitesIsAskedOfTheControlManager) {
  ClientAPIServices const services = AgentClientAPIServices();
  ControlManager::The().SetGatherAllPending(false);
  EXPECT_FALSE(services.gatherAllPending());
  services.setGatherAllPending();
  EXPECT_TRUE(ControlManager::The().GetGatherAllPending());
  EXPECT_TRUE(services.gatherAllPending());
  ControlManager::The().SetGatherAllPending(false);
}

TEST_F(AgentClientAPIServicesTest, ThePollingSettingReachesTheThread) {
  ClientAPIManager manager(new ClientAPIThread(5000, "/nonexistent/compliance.sock"));
  manager.UpdatePollingIntervalMilliseconds();
  EXPECT_EQ(manager.Thread()->GetPollingIntervalMilliseconds(), 200u);
}

TEST_F(AgentClientAPIServicesTest, ADocumentOfASubscribedSiteIsEvaluated) {
  compliance_test::ComplianceRoot root;
  ClientAPIManager manager(new ClientAPIThread(200, root.Socket()));
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!manager.Thread()->Listening() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  manager.SetServices(AgentClientAPIServices());
  compliance_test::WriteFile(m_folder + "/__Compliance/doc.xml",
                             "<ZLNClientComplianceDocument><ComplianceItem><Designator>d</Designator>"
                             "<Expression>(\"x\"; \"y\")</Expression></ComplianceItem></ZLNClientComplianceDocument>");
  compliance_test::RawClient client(root.Socket());
  ASSERT_TRUE(client.Send(CreateComplianceRequestOpen(kAgentSiteURL, "doc.xml", 0)));
  ASSERT_TRUE(client.Receive().has_value());
  manager.DoWork(ClientAPIManager::kLoopSlice);
  manager.DoWork(ClientAPIManager::kLoopSlice);
  ASSERT_TRUE(client.Send(CreateComplianceRequestProgress()));
  std::optional<ClientComplianceResponse> const complete = client.Receive();
  ASSERT_TRUE(complete.has_value());
  EXPECT_EQ(complete->progressState, 1u) << complete->progressError;
  ASSERT_EQ(complete->items.size(), 2u);
  EXPECT_EQ(complete->items[0].result, "x");
  EXPECT_EQ(complete->items[1].result, "y");
  EXPECT_EQ(complete->items[1].resultType, "string");
}

}  // namespace
