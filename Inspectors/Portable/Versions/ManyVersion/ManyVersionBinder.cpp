/*
 * Stores a many-component version in an SQLite blob column and loads it again, using the same
 * record format in both directions.
 */
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionBinder.h"

#include <string>

#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"

namespace SQLite {

void Binder<ManyVersion>::Bind(sqlite3_stmt* statement, int index, ManyVersion const& version) {
  std::string record;
  StringReceiver receiver(record);
  DataSerialize(receiver, version);
  // The record is a local string, so SQLite must take its own copy before this function returns.
  bind_blob(statement, index,
            ConstData(reinterpret_cast<unsigned char const*>(record.data()),
                      reinterpret_cast<unsigned char const*>(record.data()) + record.size()),
            TransientDestructor());
}

void Binder<ManyVersion>::Column(sqlite3_stmt* statement, int index, ManyVersion& version) {
  // Needed because a failed read leaves its target untouched.
  version.Clear();
  ConstDataReader reader(column_blob(statement, index));
  DataSerialize(reader, version);
}

}  // namespace SQLite
