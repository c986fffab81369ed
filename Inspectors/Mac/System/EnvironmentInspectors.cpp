#include "Inspectors/Mac/System/EnvironmentInspectors.h"

#include <unistd.h>

#include <cstring>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* environment::TypeName() { return "environment"; }
char const* environment_variable::TypeName() { return "environment variable"; }

ThisProcessEnvReader::ThisProcessEnvReader() : m_cursor(environ) {}

bool ThisProcessEnvReader::next() {
  if (m_cursor == nullptr) return false;
  while (*m_cursor != nullptr) {
    char const* const entry = *m_cursor++;
    char const* const equals = std::strchr(entry, '=');
    if (equals == nullptr || equals == entry) continue;
    m_name.assign(entry, equals);
    m_value.assign(equals + 1);
    return true;
  }
  clearVar();
  return false;
}

void ThisProcessEnvReader::clearVar() {
  m_name.clear();
  m_value.clear();
}

environment::environment() {
  ThisProcessEnvReader reader;
  *this = environment(reader);
}

environment::environment(ThisProcessEnvReader& reader) {
  while (reader.next()) m_variables.emplace(reader.Name(), reader.Value());
}

namespace {

// Local text is UTF-8 here: the bytes are taken as they are.
inspector_string EnvironmentTextOf(std::string const& text) { return inspector_string(UTF8Ref(text)); }

class VariableIterator {
 public:
  environment_variable FirstWithInput(Of, environment const& snapshot) {
    m_position = snapshot.Variables().begin();
    return NextWithInput(Of(), snapshot);
  }
  environment_variable NextWithInput(Of, environment const& snapshot) {
    if (m_position == snapshot.Variables().end()) throw NoSuchObject();
    environment_variable variable(m_position->first, m_position->second);
    ++m_position;
    return variable;
  }

 private:
  std::map<std::string, std::string>::const_iterator m_position;
};

environment Environment_of_world() { return environment(); }

environment_variable variable_of(inspector_string const& name, Of, environment const& snapshot) {
  auto const found = snapshot.Variables().find(std::string(name.Bytes().AsStringView()));
  if (found == snapshot.Variables().end()) throw NoSuchObject();
  return environment_variable(found->first, found->second);
}

inspector_string environmentName_of(environment_variable const& variable) { return EnvironmentTextOf(variable.Name()); }
inspector_string value_of(environment_variable const& variable) { return EnvironmentTextOf(variable.Value()); }
inspector_string string_of_variable(environment_variable const& variable) {
  return EnvironmentTextOf(variable.Name() + " = " + variable.Value());
}

Type<environment, NotFingerprintable> const environmentType;
Type<environment_variable, NotFingerprintable> const variableType;
GlobalProperty<environment> const environmentOfWorld("environment", "environments", Environment_of_world, nullptr);
IteratedPropertyOfObject<VariableIterator, environment_variable, environment> const variables(
    "variable", "variables", &VariableIterator::FirstWithInput, &VariableIterator::NextWithInput, nullptr);
PropertyByIndexOfObject<environment_variable, inspector_string, environment> const variableByName(
    "variable", "variables", variable_of, nullptr);
Property<environment_variable, inspector_string> const variableName("name", "names", environmentName_of, nullptr);
Property<environment_variable, inspector_string> const variableValue("value", "values", value_of, nullptr);
Cast<environment_variable, inspector_string> const variableAsString("string", string_of_variable,
                                                                    DependsOnlyOnParameters);

}  // namespace
