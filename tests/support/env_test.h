// SPDX-License-Identifier: Apache-2.0
// A test that runs only inside a process that another test (or an e2e script) starts with a
// variable set: it is registered in that process alone, so the test list CTest takes (without
// the variable) holds no test that would never run.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace test_support {

template <typename Fixture>
class EnvTest : public Fixture {
  public:
    explicit EnvTest(void (*body)()) : body_(body) {}
    void TestBody() override { body_(); }

  private:
    void (*body_)();
};

// Registers suite.name running `body` (in a Fixture) when `var` is set; says whether it did.
template <typename Fixture = ::testing::Test>
bool register_when_set(const char* var, const char* suite, const char* name, void (*body)(),
                       const char* file, int line) {
    if (std::getenv(var) == nullptr) return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line,
                            [body]() -> Fixture* { return new EnvTest<Fixture>(body); });
    return true;
}

}  // namespace test_support
