// Wire bytes of the gas-station messages: what the station receives and what it may send.
#include <string>

#include <gtest/gtest.h>

#include "gasstation.pb.h"

namespace {

// Each tag byte is the field number times 8 plus the wire type; length-delimited fields use wire
// type 2, so field 1 is 0x0A and field 2 is 0x12.
TEST(GasStationMessages, RequestsEncodeFieldsInNumberOrderAndLeaveDefaultsOut) {
  gasstation::SponsorRequest empty_sponsor;
  EXPECT_EQ(empty_sponsor.SerializeAsString(), "");
  gasstation::ReleaseRequest empty_release;
  EXPECT_EQ(empty_release.SerializeAsString(), "");

  gasstation::SponsorRequest sponsor;
  sponsor.set_transaction(std::string("\x00\x01\x02", 3));
  sponsor.set_request_id("ab");
  // The literal is split before "ab" because a and b are hex digits that would otherwise extend
  // the \x02 escape; 2+3+2+2 bytes give 9.
  EXPECT_EQ(sponsor.SerializeAsString(), std::string("\x0A\x03\x00\x01\x02\x12\x02"
                                                     "ab",
                                                     9));

  gasstation::ReleaseRequest release;
  release.set_gas_coin("0x1");
  release.set_request_id("r");
  // The same split is needed, since the "0" after \x03 would join that escape; tag, length and
  // three bytes, then tag, length and one byte, give 8.
  EXPECT_EQ(release.SerializeAsString(), std::string("\x0A\x03"
                                                     "0x1\x12\x01r",
                                                     8));

  gasstation::ReleaseRequest only_id;
  only_id.set_request_id("r");
  // The empty gas_coin is left out, so only field 2 remains.
  EXPECT_EQ(only_id.SerializeAsString(), std::string("\x12\x01r", 3));
}

TEST(GasStationMessages, RepliesDecodeInAnyOrderSkippingUnknownFields) {
  // The six fields in reverse order, then field 7 (text) and field 9 (varint).
  const std::string reversed(
      "\x32\x01"
      "6"
      "\x2A\x01"
      "5"
      "\x22\x01"
      "4"
      "\x1A\x01"
      "3"
      "\x12\x01"
      "2"
      "\x0A\x01"
      "1"
      "\x3A\x02"
      "xy"
      "\x48\x05",
      24);
  gasstation::SponsorResponse reply;
  // Parsing succeeds even though the tags arrive from 6 down to 1 and fields 7 and 9 are unknown
  // to this message.
  ASSERT_TRUE(reply.ParseFromString(reversed));
  EXPECT_EQ(reply.signed_transaction(), "1");
  EXPECT_EQ(reply.gas_coin_used(), "2");
  EXPECT_EQ(reply.sponsor_address(), "3");
  EXPECT_EQ(reply.sponsor_signature(), "4");
  EXPECT_EQ(reply.error(), "5");
  EXPECT_EQ(reply.request_id(), "6");

  struct Case {
    std::string bytes;
    bool released;
  };
  // 0x08 is field 1 as a varint; any nonzero value, such as 2, reads as true, while an explicit 0
  // and an absent field both read as false.
  const Case cases[] = {{"", false},
                        {std::string("\x08\x01", 2), true},
                        {std::string("\x08\x02", 2), true},
                        {std::string("\x08\x00", 2), false}};
  for (const auto& c : cases) {
    // Prints the case's bytes, so a failure shows which case it was.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    gasstation::ReleaseResponse release;
    ASSERT_TRUE(release.ParseFromString(c.bytes));
    EXPECT_EQ(release.released(), c.released);
  }
}

TEST(GasStationMessages, TextFieldsMustBeUtf8) {
  gasstation::ReleaseResponse release;
  // Field 2, with length 1, holds the byte 0xFF, which is not valid UTF-8, so the parse must fail.
  EXPECT_FALSE(release.ParseFromString(std::string("\x12\x01\xff", 3)));
}

}  // namespace
