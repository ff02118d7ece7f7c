/*
 * Pins HexText's digit order and zero padding, with an explicit length keeping the leading NUL.
 */
#include "platform/text/hex.h"

#include <gtest/gtest.h>

namespace zarvel::host {
namespace {

TEST(HexText, TwoLowerCaseDigitsAByte) {
  EXPECT_EQ(HexText(""), "");
  EXPECT_EQ(HexText(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(HexText("ab"), "6162");
}

}  // namespace
}  // namespace zarvel::host
