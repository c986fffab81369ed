#pragma once
// The installation folders and the client's key storage, named by machine configuration strings.
// Each string is addressed by a section, an optional subsection and a name, and stored under the
// key "{section}\{subsection}\{name}" ("{section}\{name}" without a subsection), so that every
// folder has a key of its own. An empty or missing string either gives a folder derived from
// another one or throws MissingRegistrySetting.

#include <string>

#include "Core/ExceptionPL.h"
#include "Files/FileLocation.h"

// "Missing configuration setting Software\Zelnor\{section}\{subsection}\{name}".
class MissingRegistrySetting : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// "Software\Zelnor", the base of every setting path in those messages.
std::string GetZelnorKeyPath();

FileLocation ClientStorageDirectory();
FileLocation ClientInstallDirectory();
FileLocation ServerInstallDirectory();
FileLocation StorageDirectory();
// Without a string of their own: StorageDirectory / "Mirror Server" and / "TrustedDownloadCerts".
FileLocation MirrorServerDirectory();
FileLocation TrustedDownloadCertsDirectory();

// ClientStorageDirectory / "KeyStorage".
FileLocation ClientKeyStorageDirectory();
// ServerInstallDirectory / "Reference".
FileLocation ServerReferenceDirectory();
// StorageDirectory / "OriginalClientCerts", and the client's former key and certificates in it.
FileLocation RelayOldClientKeyLocation();
FileLocation OldClientKeyLocation();
FileLocation OldClientCertificateLocation();
FileLocation OldClientCACertificateLocation();

// The client's key-storage files; the empty location, not an error, while the client's storage
// string is missing.
FileLocation ClientCertificateLocation();
FileLocation ClientCACertificateLocation();
FileLocation ClientCertificateLegacyLocation();
FileLocation ClientCACertificateLegacyLocation();
FileLocation ClientKeyLocation();
FileLocation ClientRootCertificateLocation();
FileLocation ClientRootCertificateLegacyLocation();
