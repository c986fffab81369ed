#pragma once
// The agent as the setting, group, lock and download phrases see it, made for a test: settings
// stores held in memory, an evaluation context with test doubles for the agent's registration,
// system, pending-restart, action and site state, and an evaluator that answers a question the
// way the query tool writes it ("A: ..." per value, or "E: ..." with the failure's message).
//
// The "client" and "site" types belong to their own families; where this program has none, the
// fixture registers stand-ins with the phrases "client" and "current site" for the test's life.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Settings/Preferences/SettingStoreSnapshot.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Contexts/InspectorGroupData.h"
#include "Inspectors/Portable/Contexts/InspectorRegistrationContext.h"
#include "Inspectors/Portable/Contexts/InspectorSystemContext.h"
#include "Inspectors/Portable/Contexts/PendingRestartInspectorContext.h"
#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "Platform/Settings/SettingStore.h"

namespace agent_settings_test {

using Sections = MacintoshPlatform::CFPreferenceSettingStore::Sections;

inline CFPreferenceSetting Value(std::string value, Instant date = Instant(1'000'000)) {
  return CFPreferenceSetting{std::move(value), date, false};
}
inline CFPreferenceSetting Deleted(Instant date) { return CFPreferenceSetting{"", date, true}; }

// What the doubles answer; one per process, reset by every fixture.
struct AgentState {
  std::optional<std::int32_t> lockController = 0;
  Instant apparentServerTime{0};
  bool registered = true;
  std::vector<std::string> pendingRestarts;
  bool anyRestartPending = false;
  std::optional<InspectorActionData> currentAction;
  SiteMap* currentSite = nullptr;
  std::string dataFolder;
  std::map<std::uint64_t, InspectorGroupData> groups;
  std::string groupSiteUrl;
};

inline AgentState& State() {
  static AgentState state;
  return state;
}

// Answers the lookups the way the agent's context does, from State().
class TestAgentContext : public EvalContext,
                         public InspectorSystemContext,
                         public InspectorRegistrationContext,
                         public PendingRestartInspectorContext,
                         public InspectorActionContext {
 public:
  TestAgentContext() : EvalContext(nullptr) {
    systemData = [](InspectorSystemData* data) {
      if (!data || !State().lockController) return false;
      data->actionLockController = static_cast<std::uint32_t>(*State().lockController);
      return true;
    };
    currentAction = [](InspectorActionData& data) {
      if (!State().currentAction) return false;
      data = *State().currentAction;
      return true;
    };
    siteMapCurrent = [] { return State().currentSite; };
    groupFromId = [](std::uint64_t id, std::string_view siteUrl, InspectorGroupData* data) {
      State().groupSiteUrl = std::string(siteUrl);
      auto const found = State().groups.find(id);
      if (found == State().groups.end()) return false;
      *data = found->second;
      return true;
    };
    siteAdviceLocation = [](ChildLocationFunction child, UStringRef<UTF8> const& siteName) {
      return child(FileLocation(UTF8Ref(State().dataFolder)), siteName);
    };
    // Whether the program's own "client" phrase or the stand-in answers depends on what the
    // linker took from the libraries (the optimised build takes more); the real one makes the
    // agent's bundle from its executable's place, here the test program's (whose third parent
    // exists).
    executableLocation = [] {
      return FileLocation(UTF8Ref(std::filesystem::read_symlink("/proc/self/exe").string()));
    };
  }

  bool GetRegistrationData(InspectorRegistrationData* data) const override {
    if (!data || !State().registered) return false;
    data->apparentServerTime = State().apparentServerTime;
    return true;
  }
  bool IsAnyRestartPending() const override { return State().anyRestartPending; }
  bool IsRestartPending(std::string_view name) const override {
    if (!State().anyRestartPending) return false;
    for (std::string const& pending : State().pendingRestarts) {
      if (pending.size() == name.size() && strncasecmp(pending.data(), name.data(), name.size()) == 0)
        return true;
    }
    return false;
  }
  std::string GetPendingRestartName(unsigned index) const override {
    if (index >= State().pendingRestarts.size()) throw NoSuchObject();
    return State().pendingRestarts[index];
  }
};

// A context that offers the settings and nothing of the agent's own state.
class SettingsOnlyContext : public EvalContext {
 public:
  SettingsOnlyContext() : EvalContext(nullptr) {}
};

// Stand-in "client" and "site" types with the phrases that make their values, registered only
// where no family of this program registers the type.
class StandInAgentTypes {
 public:
  StandInAgentTypes() {
    if (!Known("client")) {
      Type("client", 1);
      Property("client", "clients", "client", &MakeClient);
    }
    if (!Known("site")) {
      Type("site", sizeof(SiteMap const*));
      Property("current site", "current sites", "site", &MakeCurrentSite);
      Property("test null site", "test null sites", "site", &MakeNullSite);
      m_nullSite = true;
    }
  }
  // Whether "test null site" gives a site value that holds no entry.
  bool HasNullSite() const { return m_nullSite; }
  StandInAgentTypes(StandInAgentTypes const&) = delete;
  StandInAgentTypes& operator=(StandInAgentTypes const&) = delete;
  ~StandInAgentTypes() {
    for (auto& block : m_properties) Unregister_Property(block.get());
    for (auto& block : m_types) Unregister_Type(block.get());
  }

 private:
  static bool Known(char const* name) {
    return GetEngineContext().GetTypeRegistry().MutableLookup(name) != nullptr;
  }
  static bool MakeClient(void* result, void const*, void const*, void*, void const*) {
    *static_cast<unsigned char*>(result) = 0;
    return true;
  }
  static bool MakeCurrentSite(void* result, void const*, void const*, void*, void const*) {
    SiteMap const* const site =
        dynamic_cast<InspectorSiteContext const&>(*Get_Generic_Inspector_Context()).GetSiteMapCurrent();
    if (!site) return false;
    std::memcpy(result, &site, sizeof site);
    return true;
  }
  static bool MakeNullSite(void* result, void const*, void const*, void*, void const*) {
    SiteMap const* const site = nullptr;
    std::memcpy(result, &site, sizeof site);
    return true;
  }
  void Type(char const* name, std::uint32_t size) {
    auto& block = m_types.emplace_back(std::make_unique<TypeRegistrationBlock>());
    Register_Type(block.get(), sizeof *block, name, size, nullptr, nullptr, nullptr);
  }
  void Property(char const* singular, char const* plural, char const* result, PropertyPhaseFunction getter) {
    auto& block = m_properties.emplace_back(std::make_unique<PropertyRegistrationBlock>());
    Register_Property(block.get(), sizeof *block, singular, plural, "", "", result, getter, nullptr, nullptr);
  }

  std::vector<std::unique_ptr<TypeRegistrationBlock>> m_types;
  std::vector<std::unique_ptr<PropertyRegistrationBlock>> m_properties;
  bool m_nullSite = false;
};

// Installs the stores and the stand-ins, resets the doubles and answers questions.
class AgentSettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeOpenSSL(kFIPSOff, false);
    State() = AgentState();
    InstallSettings({});
  }
  void TearDown() override {
    MacintoshPlatform::InstallZLNSettingReader(nullptr);
    MacintoshPlatform::InstallZLNSitesReader(nullptr);
  }

  void InstallSettings(Sections settings, Sections sites = {}) {
    m_settings = std::make_unique<MacintoshPlatform::SettingStoreSnapshot>(std::move(settings));
    m_sites = std::make_unique<MacintoshPlatform::SettingStoreSnapshot>(std::move(sites));
    MacintoshPlatform::InstallZLNSettingReader(m_settings.get());
    MacintoshPlatform::InstallZLNSitesReader(m_sites.get());
  }

  // "A: value" lines joined by "\n", or "E: message".
  static std::string Answer(InspectorContext const& context, std::string const& question) {
    try {
      RelevanceStringEvaluation const result = EvaluateString(context, UTF8Ref(question), "string");
      std::string lines;
      for (auto const& value : result.values) {
        if (!lines.empty()) lines += '\n';
        lines += "A: " + std::string(AsStringView(value.Ref()));
      }
      return lines;
    } catch (RelevanceStringEvaluationError const& error) {
      return "E: " + std::string(error.what());
    }
  }
  std::string Answer(std::string const& question) const { return Answer(m_context, question); }

  StandInAgentTypes m_standIns;
  TestAgentContext m_context;
  std::unique_ptr<MacintoshPlatform::SettingStoreSnapshot> m_settings;
  std::unique_ptr<MacintoshPlatform::SettingStoreSnapshot> m_sites;
};

}  // namespace agent_settings_test
