#pragma once
// The directory-object values that other inspector families hand out: the user phrases give a
// local user's cached object as this same type.

#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

// "active directory local user": a copy of a cached directory object.
struct active_directory_local_user {
  ActiveDirectoryLocalUser record;
  static char const* TypeName() { return "active directory local user"; }
};
