#pragma once
// The fixed columns of a concrete list: the English title and the initial width of each, looked
// up with the column index checked.

#include <span>

struct ListColumnDefinition {
  // Looked up in the translations at every use.
  char const* title;
  unsigned initialWidth;
};

// A column beyond the table is a programming error: the requirement failure is reported and
// thrown (RequirementFailure).
ListColumnDefinition const& ColumnDefinition(std::span<ListColumnDefinition const> columns, unsigned column);
// The same report when the condition a caller had to meet does not hold.
void RequireListArgument(bool holds, char const* condition);
