#pragma once

// The golden files under tests/data, read whole.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tolvar::testing {

// The bytes of tests/data/<name>; a file that is missing fails the test.
inline std::string readTestData(const std::string& name) {
  std::ifstream in(std::string(TOLVAR_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tolvar::testing
