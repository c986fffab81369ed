#pragma once
// Fills the HTTP server's settings record from the agent's client settings, each read with
// its bounds and default (a stored value out of bounds is repaired by the settings layer).

#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

class ClientHTTPServerConfigurationLoader {
 public:
  static void LoadImplementation(zn::HTTPServerConfiguration& configuration,
                                 MacintoshPlatform::SubsectionStore& client = MacintoshPlatform::ZLNClientSettingStore());
};
