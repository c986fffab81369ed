#pragma once
// "environment": the variables of the evaluating process itself. Their values may hold secrets
// (a proxy's credentials), so nothing here ever logs one.

#include <map>
#include <string>

// Reads an environment block ("name=value" texts up to a null pointer) one entry at a time.
class ThisProcessEnvReader {
 public:
  // The process's own block.
  ThisProcessEnvReader();
  explicit ThisProcessEnvReader(char const* const* block) : m_cursor(block) {}

  // Moves to the next entry with a "=" after a non-empty name: true with name and value set,
  // false at the end of the block with both emptied.
  bool next();
  void clearVar();

  std::string const& Name() const { return m_name; }
  std::string const& Value() const { return m_value; }

 private:
  char const* const* m_cursor;
  std::string m_name;
  std::string m_value;
};

class environment {
 public:
  // A snapshot of the process's own block.
  environment();
  // A snapshot of what the reader has left; of two entries with one name the first counts.
  explicit environment(ThisProcessEnvReader& reader);

  // Sorted bytewise by name.
  std::map<std::string, std::string> const& Variables() const { return m_variables; }

  // "environment".
  static char const* TypeName();

 private:
  std::map<std::string, std::string> m_variables;
};

class environment_variable {
 public:
  environment_variable(std::string name, std::string value) : m_name(std::move(name)), m_value(std::move(value)) {}

  std::string const& Name() const { return m_name; }
  std::string const& Value() const { return m_value; }

  // "environment variable".
  static char const* TypeName();

 private:
  std::string m_name;
  std::string m_value;
};
