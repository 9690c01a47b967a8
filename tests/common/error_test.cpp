/*
 * Checks that kes::fatal throws a FatalError whose what() returns the message unchanged.
 */
#include <gtest/gtest.h>

#include "common/error.hpp"

TEST(FatalError, CarriesItsMessage) {
  try {
    kes::fatal("ERROR: NO kestran.conf FILE !!");
    FAIL();
  } catch (const kes::FatalError& e) {
    EXPECT_STREQ(e.what(), "ERROR: NO kestran.conf FILE !!");
  }
}
