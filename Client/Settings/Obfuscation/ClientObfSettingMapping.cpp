#include "ClientObfSettingMapping.h"

ClientObfSettingMapping const& ClientObfSettingMapping::The() {
  static ClientObfSettingMapping const mapping;
  return mapping;
}

ClientObfSettingMapping::ClientObfSettingMapping()
    : m_keyNames{
          {"_ZLNServer_Database_Password", "ZLNServer_Database_Password"},
          {"_Zudazedazi Zozavi_ClientRegister_ProxyPass", "Proxy_Password"},
          {"_ZLNRelay_Comm_KeyExchangePassword", "ZLNRelay_Comm_KeyExchangePassword"},
          {"_ZLNRelay_Comm_ClientCertUpdatePassword", "ZLNRelay_Comm_ClientCertUpdatePassword"},
          {"_ZLNClient_Comm_ProxyPass", "ZLNClient_Comm_ProxyPass"},
          {"_ZLNRelay_Diagnostics_Password", "ZLNRelay_Diagnostics_Password"},
          {"_ZLNClient_SecureRegistration", "_ZLNClient_SecureRegistration"},
          {"EmailServerPassword", "EmailServerPassword"},
          {"EmailServerClientID", "EmailServerClientID"},
          {"EmailServerTenantID", "EmailServerTenantID"},
          {"EmailServerClientSecret", "EmailServerClientSecret"},
          {"EmailServerAccessToken", "EmailServerAccessToken"},
          {"EmailServerRefreshToken", "EmailServerRefreshToken"},
          {"EmailServerTokenAuthorizationURI", "EmailServerTokenAuthorizationURI"},
      } {}

bool ClientObfSettingMapping::DoesRequireObfuscation(std::string_view settingName) const {
  return m_keyNames.find(settingName) != m_keyNames.end();
}

std::string ClientObfSettingMapping::GetObfKeyName(std::string_view settingName) const {
  auto const found = m_keyNames.find(settingName);
  return found == m_keyNames.end() ? std::string() : found->second;
}
