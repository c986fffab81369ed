#include "ClientUI/Models/ListColumnDefinitions.h"

#include "Client/Logging/RequirementFailure.h"

ListColumnDefinition const& ColumnDefinition(std::span<ListColumnDefinition const> columns, unsigned column) {
  if (column >= columns.size()) ShowRequirementFailure(__FILE__, __LINE__, "column < ColumnCount()");
  return columns[column];
}

void RequireListArgument(bool holds, char const* condition) {
  if (!holds) ShowRequirementFailure(__FILE__, __LINE__, condition);
}
