#pragma once
// The SQLite column of a many-component version: its stored record as a blob.

#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

namespace SQLite {

template <>
struct Binder<ManyVersion> {
  // Binds the record with a private copy.
  static void Bind(sqlite3_stmt* statement, int index, ManyVersion const& version);
  // Reads the record back into the version, cleared first. A blob that is no whole record
  // throws as the record reader does; the version is then all zeros.
  static void Column(sqlite3_stmt* statement, int index, ManyVersion& version);
};

}  // namespace SQLite
