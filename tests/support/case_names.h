// Names of the cases of a parameterised suite, for INSTANTIATE_TEST_SUITE_P: a row's own `name`,
// or an integer as a test name may spell it (Minus1, 16).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tftest {

struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& test) const {
    return std::string(test.param.name);
  }
};

inline std::string integerName(const ::testing::TestParamInfo<int32_t>& test) {
  const int32_t i = test.param;
  return i < 0 ? "Minus" + std::to_string(-static_cast<int64_t>(i)) : std::to_string(i);
}

}  // namespace tftest
