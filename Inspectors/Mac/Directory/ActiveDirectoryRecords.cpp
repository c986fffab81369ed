#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

namespace {

DirectoryService* g_service = nullptr;

}  // namespace

DirectoryService* InstallDirectoryService(DirectoryService* service) {
  DirectoryService* const before = g_service;
  g_service = service;
  return before;
}

DirectoryService& TheDirectoryService() {
  if (g_service == nullptr) throw DirectoryServiceUnavailable();
  return *g_service;
}

bool MacintoshPlatform::IsDomainComputer() { return g_service != nullptr && g_service->IsDomainComputer(); }

std::vector<LoggedInUser> MacintoshPlatform::GetLoggedInUsers() {
  return TheDirectoryService().GetLoggedInUsers();
}
