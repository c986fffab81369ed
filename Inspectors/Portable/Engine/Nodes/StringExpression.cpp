#include "Inspectors/Portable/Engine/Nodes/StringExpression.h"

#include "Inspectors/Portable/Engine/TypeRegistry.h"

StringExpression::StringExpression(ConstData literal)
    : ConstantExpression(&m_literal), m_literal(UStringRef<UTF8>(literal.begin(), literal.end())) {}

Expression::Error StringExpression::GetFirst() {
  result.value = &m_literal;
  return NoError;
}

void StringExpression::Bind(Expression const*, StackAllocatorBase&) {
  BindConstant(&TypeRegistry::StringType, "string");
}

char const* StringExpression::GetExpressionName() const { return "StringExpression"; }
