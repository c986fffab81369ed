#include "Core/CaughtException.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include "tests/UStringText.h"

namespace caught_exception_test {

// At global scope so that the run-time type names are the plain ones. Each test registers its
// own types: the copier list is process-wide.
class BaseFailure : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class DerivedFailure : public BaseFailure {
 public:
  using BaseFailure::BaseFailure;
};
class SlicedBase : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class SlicedDerived : public SlicedBase {
 public:
  using SlicedBase::SlicedBase;
};
class TwiceBase : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class TwiceDerived : public TwiceBase {
 public:
  using TwiceBase::TwiceBase;
};
class UnregisteredFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class CopyRefused : public DebuggableException {
 public:
  CopyRefused() = default;
  CopyRefused(CopyRefused const&) : DebuggableException() { throw std::bad_alloc(); }
};
struct NotAnException {};

namespace {

using zln_test::Text;

// Throws on a worker thread and copies what it caught there, as a worker does.
template <typename Throw>
AutoPtr<CaughtException> CopiedOnAnotherThread(Throw raise) {
  AutoPtr<CaughtException> caught;
  std::thread([&] {
    try {
      raise();
    } catch (...) {
      caught = CopyCurrentException();
    }
  }).join();
  return caught;
}

// The type and message of what the copy throws.
struct Rethrown {
  std::type_info const* type = nullptr;
  std::string message;
};
Rethrown Rethrow(AutoPtr<CaughtException> caught) {
  Rethrown result;
  try {
    ConsumeAndThrowACopy(caught);
  } catch (ExceptionPL const& e) {
    result.type = &typeid(e);
    result.message = Text(e.uwhat());
  } catch (std::exception const& e) {
    result.type = &typeid(e);
    result.message = e.what();
  }
  return result;
}

TEST(CaughtExceptionTest, RegisteredDerivedTypeIsRethrownWithItsOwnType) {
  RegisterExceptionCopier<BaseFailure>();
  RegisterExceptionCopier<DerivedFailure>();
  AutoPtr<CaughtException> caught = CopiedOnAnotherThread([] { throw DerivedFailure("disk on fire"); });
  ASSERT_TRUE(caught);
  EXPECT_EQ(Text(caught->uwhat()), "disk on fire");
  EXPECT_STREQ(caught->what(), "disk on fire");
  // ThrowACopy leaves the holder as it was; it may be thrown again.
  EXPECT_THROW(caught->ThrowACopy(), DerivedFailure);
  Rethrown const rethrown = Rethrow(caught);
  EXPECT_EQ(*rethrown.type, typeid(DerivedFailure));
  EXPECT_EQ(rethrown.message, "disk on fire");
  EXPECT_FALSE(caught);  // consumed
}

TEST(CaughtExceptionTest, UnregisteredStandardExceptionComesBackAsCopiedStdException) {
  AutoPtr<CaughtException> caught = CopiedOnAnotherThread([] { throw UnregisteredFailure("out of paper"); });
  EXPECT_EQ(Text(caught->uwhat()), "out of paper");
  Rethrown const rethrown = Rethrow(caught);
  EXPECT_EQ(*rethrown.type, typeid(CopiedStdException));
  EXPECT_EQ(rethrown.message, "out of paper");
}

TEST(CaughtExceptionTest, RegisteredStandardTypeKeepsItsType) {
  RegisterExceptionCopier<std::out_of_range>();
  AutoPtr<CaughtException> caught = CopiedOnAnotherThread([] { throw std::out_of_range("index 7"); });
  EXPECT_EQ(Text(caught->uwhat()), "index 7");
  Rethrown const rethrown = Rethrow(caught);
  EXPECT_EQ(*rethrown.type, typeid(std::out_of_range));
  EXPECT_EQ(rethrown.message, "index 7");
}

// Copiers are tried newest first: a derived class registered before its base is copied as
// the base.
TEST(CaughtExceptionTest, DerivedRegisteredBeforeItsBaseIsSliced) {
  RegisterExceptionCopier<SlicedDerived>();
  RegisterExceptionCopier<SlicedBase>();
  Rethrown const rethrown = Rethrow(CopiedOnAnotherThread([] { throw SlicedDerived("kept message"); }));
  EXPECT_EQ(*rethrown.type, typeid(SlicedBase));
  EXPECT_EQ(rethrown.message, "kept message");
}

// Registering a copier again adds nothing: the base's copier stays older than the derived one's.
TEST(CaughtExceptionTest, RegisteringACopierTwiceKeepsOneEntry) {
  RegisterExceptionCopier<TwiceBase>();
  RegisterExceptionCopier<TwiceDerived>();
  RegisterExceptionCopierFunction(&CopyCurrentException<TwiceBase>);
  Rethrown const rethrown = Rethrow(CopiedOnAnotherThread([] { throw TwiceDerived("twice"); }));
  EXPECT_EQ(*rethrown.type, typeid(TwiceDerived));
}

TEST(CaughtExceptionTest, NonStandardExceptionComesBackAsCopiedUnknownException) {
  for (auto raise : {+[] { throw 42; }, +[] { throw NotAnException(); }}) {
    AutoPtr<CaughtException> caught = CopiedOnAnotherThread(raise);
    ASSERT_TRUE(caught);
    Rethrown const rethrown = Rethrow(caught);
    EXPECT_EQ(*rethrown.type, typeid(CopiedUnknownException));
    EXPECT_EQ(rethrown.message, "An exception of a type that cannot be copied was caught");
  }
}

TEST(CaughtExceptionTest, FailureOfTheCopyItselfPropagates) {
  RegisterExceptionCopier<CopyRefused>();
  try {
    throw CopyRefused();
  } catch (...) {
    EXPECT_THROW(CopyCurrentException(), std::bad_alloc);
  }
}

TEST(CaughtExceptionTest, ConsumingNothingReturns) {
  EXPECT_NO_THROW(ConsumeAndThrowACopy(AutoPtr<CaughtException>()));
}

}  // namespace

}  // namespace caught_exception_test
