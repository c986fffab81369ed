/*
 * Checks the text ReadableTypeName gives for a std::type_info: its spelling for a built-in type, a
 * type in an unnamed namespace and a template instance, and then that repeated calls, also from
 * several threads, return the same pointer.
 */
#include "Core/TypeNames/ReadableTypeName.h"

#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>
#include <vector>

namespace {

struct PlainRecord {};

namespace inner {
template <typename T>
struct Holder {};
}  // namespace inner

TEST(ReadableTypeNameTest, SpellsTypesAsWrittenInCpp) {
  struct Case {
    std::type_info const& type;
    char const* expected;
  };
  Case const cases[] = {
      {typeid(int), "int"},
      {typeid(PlainRecord), "(anonymous namespace)::PlainRecord"},
      {typeid(inner::Holder<unsigned long>), "(anonymous namespace)::inner::Holder<unsigned long>"},
  };
  for (Case const& c : cases) EXPECT_STREQ(ReadableTypeName(c.type), c.expected);
}

// The text is made once and handed to every caller, from any thread, for the life of the process.
TEST(ReadableTypeNameTest, OneLastingTextPerTypeFromAnyThread) {
  char const* const first = ReadableTypeName(typeid(inner::Holder<char>));
  std::vector<char const*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // The vector is never resized and each thread writes only its own element, so no lock is needed.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = ReadableTypeName(typeid(inner::Holder<char>)); });
  }
  for (std::thread& thread : threads) thread.join();
  // This compares pointers, not characters, so an equal text made a second time would fail.
  for (char const* name : seen) EXPECT_EQ(name, first);
  EXPECT_STREQ(first, "(anonymous namespace)::inner::Holder<char>");
}

}  // namespace
