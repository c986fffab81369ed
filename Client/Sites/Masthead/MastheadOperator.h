#pragma once
// One operator of the action site's operator list: who may issue actions, under which name in
// the deployment's database.

#include <cstdint>
#include <string>

struct MastheadOperator {
  std::uint32_t sequenceNumber = 0;
  std::string commonName;
  // "Administrator", "Operator", ...
  std::string type;
  // The operator's name in the deployment's database.
  std::string databaseName;
  bool actions = false;
  // Cleared when another non-database operator has the same common name and type.
  bool valid = true;
  bool database = false;

  // Sequence number, common name and type byte for byte, the database name ignoring ASCII case
  // and the actions flag; the valid and database flags do not count.
  friend bool operator==(MastheadOperator const& a, MastheadOperator const& b);

  // What a name not in the list stands for: {0, "", "Administrator", "", no actions, valid, not
  // a database operator}.
  static MastheadOperator const& AnyAdminOperator();
};
