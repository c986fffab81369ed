#pragma once
// YOQStartupServices: what start-up asks of the settings stores, the masthead and the
// cryptographic set-up. The base class reads the agent's installed stores (the caller installs
// them first) and the masthead. A test installs its own answers through Install.

#include <string>

#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"

class YOQStartupServices {
 public:
  YOQStartupServices() = default;
  YOQStartupServices(YOQStartupServices const&) = delete;
  YOQStartupServices& operator=(YOQStartupServices const&) = delete;
  virtual ~YOQStartupServices();

  // A location setting of the global options section ("StoragePath", "LibPath"), else the
  // default that `makeDefault` computes; only called when it is needed. A setting stored empty
  // gives the empty location.
  virtual FileLocation GetGlobalLocationSetting(UStringRef<UTF8> const& name, FileLocation (*makeDefault)());

  // The deployment encoding the masthead declares; empty when it declares none. Throws when the
  // masthead cannot be read.
  virtual std::string GetMastheadDeploymentEncodingName(FileLocation const& masthead);
  // A client setting of text; the default when it is not set.
  virtual std::string GetClientSetting(UStringRef<UTF8> const& name, std::string const& defaultValue);

  // The cryptographic set-up from the masthead; false ends the run. The log function receives
  // every notice the verbosity lets through.
  virtual bool RefreshFipsModeFromConfiguration(FileLocation const& masthead, void (*log)(char const* text),
                                                int verbosity);

  // The installed services; the base class when none was installed.
  static YOQStartupServices& The();
  // Not owned: the services must outlive every call. Null goes back to the base class.
  static void Install(YOQStartupServices* services);
};
