#include "Client/Settings/Preferences/AgentSettingStores.h"

#include <string>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Platform/CFValues.h"

namespace MacintoshPlatform {
namespace {

std::unique_ptr<CFPreferenceSettingStore> Open(char const* key, CFStringRef domain, bool checkDates) {
  // Any host: the stores share the one file whose modification time the option table watches.
  return std::make_unique<CFPreferenceSettingStore>(MakeCFString(UTF8Ref(key)).get(), domain,
                                                    PreferencesAnyUser(), PreferencesAnyHost(), checkDates);
}

bool Prepare(CFStringRef domain) {
  RemoveAbandonedPreferenceFiles(domain, PreferencesAnyUser(), PreferencesAnyHost());
  SetPreferencesNotice(
      [](std::string_view text) { LogStreamHandler(UTF8Ref("error"), UTF8Ref("")) << std::string(text); });
  return true;
}

}  // namespace

CFStringRef ZLNAgentPreferencesDomain() {
  static AutoCFString const domain = MakeCFString(UTF8Ref("com.zelnor.ZLNAgent"));
  return domain.get();
}

AgentSettingStores::AgentSettingStores(CFStringRef domain)
    : m_prepared(Prepare(domain)),
      m_settings(Open("Settings", domain, true)),
      m_sites(Open("Sites", domain, true)),
      m_options(Open("Options", domain, false)),
      m_server(Open("EnterpriseServer", domain, true)) {
  InstallZLNSettingStore(m_settings.get());
  InstallZLNSitesStore(m_sites.get());
  InstallZLNOptionStore(m_options.get());
  InstallZLNServerStore(m_server.get());
}

AgentSettingStores::~AgentSettingStores() {
  InstallZLNSettingStore(nullptr);
  InstallZLNSitesStore(nullptr);
  InstallZLNOptionStore(nullptr);
  InstallZLNServerStore(nullptr);
  // The stores write once more as they go; a damaged file found then is still reported.
  m_settings.reset();
  m_sites.reset();
  m_options.reset();
  m_server.reset();
  SetPreferencesNotice(nullptr);
}

}  // namespace MacintoshPlatform
