/*
 * Compares operators and supplies the shared fallback for a name that is not on the list.
 */
#include "Client/Sites/Masthead/MastheadOperator.h"

#include <string_view>

#include "Core/Ascii/Ascii.h"

bool operator==(MastheadOperator const& a, MastheadOperator const& b) {
  return a.sequenceNumber == b.sequenceNumber && a.commonName == b.commonName && a.type == b.type &&
         Ascii::EqualIgnoringCase(ConstData(std::string_view(a.databaseName)),
                                  ConstData(std::string_view(b.databaseName))) &&
         a.actions == b.actions;
}

MastheadOperator const& MastheadOperator::AnyAdminOperator() {
  // Built on the first call and shared, so callers may keep the reference.
  static MastheadOperator const anyAdmin{0, "", "Administrator", "", false, true, false};
  return anyAdmin;
}
