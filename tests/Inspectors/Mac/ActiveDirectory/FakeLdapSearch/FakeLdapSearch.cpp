// A stand-in LDAP search tool for the directory tests, installed as "usr/bin/ldapsearch" of a
// fixture root. It appends its arguments (one a line, then "--") and its Kerberos settings ("env NAME=value")
// to "ldap-arguments" beside "usr", and prints the entries of "ldap-directory.txt" whose "#filter " line
// equals its filter argument (the one starting with "("). Entries are separated by blank lines. When
// "ldap-flood" exists it prints that many mebibytes instead.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string const self = argv[0];
  std::string const root = self.substr(0, self.rfind("/usr/bin/"));
  std::string filter;
  {
    std::ofstream arguments(root + "/ldap-arguments", std::ios::app);
    for (int i = 1; i < argc; ++i) {
      arguments << argv[i] << '\n';
      if (filter.empty() && argv[i][0] == '(') filter = argv[i];
    }
    for (char const* name : {"KRB5_CLIENT_KTNAME", "KRB5CCNAME"})
      if (char const* value = std::getenv(name)) arguments << "env " << name << '=' << value << '\n';
    arguments << "--\n";
  }
  std::ifstream flood(root + "/ldap-flood");
  int mebibytes = 0;
  if (flood >> mebibytes) {
    std::string const line(1023, 'x');
    for (int i = 0; i < mebibytes * 1024; ++i) std::cout << line << '\n';
    return 0;
  }
  std::ifstream directory(root + "/ldap-directory.txt");
  std::string line;
  bool printing = false;
  while (std::getline(directory, line)) {
    if (line.rfind("#filter ", 0) == 0) {
      printing = line.substr(8) == filter;
      continue;
    }
    if (printing) std::cout << line << '\n';
  }
  return 0;
}
