// The documents a file holds: "json", "yaml" and "sqlite database" of a file, read by the
// document types' own readers (with their bounds) from the file's location.

#include "Inspectors/Portable/Documents/JSONInspectors.h"
#include "Inspectors/Portable/Documents/SQLiteInspectors.h"
#include "Inspectors/Portable/Documents/YAMLInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/FileSystem/FolderInspectors.h"

void LinkFileDocumentInspectors() {}

namespace {

json_value json_of_file(file const& value) { return JSONValueFromFile(value.Location()); }
YamlValue yaml_of_file(file const& value) { return YamlValueFromFile(value.Location()); }
sqlite_db sqlite_database_of_file(file const& value) { return SQLiteDBFromFile(value.Location()); }

Property<file, json_value> const jsonOfFile("json", "jsons", json_of_file, nullptr);
Property<file, YamlValue> const yamlOfFile("yaml", "yamls", yaml_of_file, nullptr);
Property<file, sqlite_db> const sqliteDatabaseOfFile("sqlite database", "sqlite databases", sqlite_database_of_file,
                                                     nullptr);

}  // namespace
