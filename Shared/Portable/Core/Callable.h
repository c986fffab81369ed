#pragma once
// Callable: the interface of a piece of work run on a thread, and CallableFunction, the
// implementation that wraps a plain function.

template <typename Signature>
class Callable;

template <>
class Callable<void (*)()> {
 public:
  virtual void operator()() = 0;
  virtual ~Callable() = default;
};

class CallableFunction : public Callable<void (*)()> {
 public:
  explicit CallableFunction(void (*function)()) : m_function(function) {}
  void operator()() override { m_function(); }

 private:
  void (*m_function)();
};
