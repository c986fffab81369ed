// zln-evaluate: evaluates the relevance expression given as the argument (several arguments are
// joined by blanks) and prints each value on a line of its own, as text through the value
// type's "string" cast where it has one. A failure prints the error class instead, and the exit
// status is 1; a wrong command line gives 2.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "Core/TypeNames/ReadableTypeName.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

namespace {

struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};

void PrintBytes(ConstData bytes) {
  std::fwrite(bytes.begin(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <relevance expression>\n", argc > 0 ? argv[0] : "zln-evaluate");
    return 2;
  }
  std::string text = argv[1];
  for (int i = 2; i < argc; ++i) text += std::string(" ") + argv[i];

  try {
    std::unique_ptr<InspectorExpression, DeleteExpression> const expression(Create_New_Inspector_Expression(nullptr));
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(text.data()),
                                                                   reinterpret_cast<unsigned char const*>(text.data()) +
                                                                       text.size()));
    End_Text_Of_Inspector_Expression(*expression);
    bool asText = Does_Inspector_Expression_Inherit(*expression, "string");
    if (!asText) {
      try {
        Coerce_Inspector_Expression(*expression, "string", "string");
        asText = true;
      } catch (OperationNotDefined const&) {
        // No "string" cast for this type: only the type name can be shown for each value.
      }
    }
    ConstData typeName;
    Type_Name_Of_Inspector_Expression(*expression, &typeName);
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
         value = Next_Value_Of_Inspector_Expression(*expression)) {
      if (asText) {
        PrintBytes(static_cast<inspector_string const*>(value)->Bytes());
      } else {
        std::printf("<%s>\n", MakeString(typeName).c_str());
      }
    }
  } catch (UserDefinedInspectionError const& e) {
    std::printf("UserDefinedInspectionError: %s\n", MakeString(e.Text()).c_str());
    return 1;
  } catch (std::exception const& e) {
    std::printf("%s\n", ReadableTypeName(typeid(e)));
    return 1;
  }
  return 0;
}
