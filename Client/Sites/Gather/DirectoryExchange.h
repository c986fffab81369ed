#pragma once
// What one directory exchange asks and what it leaves for the rest of the synchronisation.

#include <cstdint>
#include <optional>
#include <string>

#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/GatherPorts.h"
#include "Files/FileLocation.h"

struct DirectoryRequest {
  // The site's gather URL, as the gather manager built it.
  std::string gatherURL;
  // The masthead whose signatures vouch for the site's lists.
  FileLocation masthead;
  // The registration state says the server wants the old query form.
  bool oldServer = false;
  bool fromPeer = false;
  std::optional<KintraAddress> peer;
  std::string applicationName = "Zelnor ZLNClient";
};

struct DirectoryExchange {
  // "FileList" read and verified, and what it holds.
  bool currentRead = false;
  STDFileList current;
  bool clientValid = false;
  std::string requestURL;
  // The URL the transport reports it used; "Not set" until a fetch reports one.
  std::string transformedURL = "Not set";
  // A never-gathered site the relay does not have yet: a success without content.
  bool notYetAvailable = false;
  // The relay confirmed the held directory: `fresh` is a copy of `current`.
  bool unchanged = false;
  // The new directory verified only under the default signature algorithms.
  bool defaultAlgorithms = false;
  // The reply's archive URLs are to be used (and always for a mailbox site).
  bool useHeaders = false;
  // The reply's URLs rebuilt on the scheme, host and port of the request.
  std::string fileBase;
  std::string fullSiteURL;
  std::string diffURL;
  std::uint64_t fullSiteSize = 0;
  // The directory to synchronise to, after the site-level relevance check.
  STDFileList fresh;
  bool relevanceChanged = false;
};
