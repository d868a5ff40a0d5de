/*
 * Tests the borsh Writer and Reader: little-endian fixed-width integers, u32 length prefixes on
 * strings and byte vectors, refusal of NaN in both directions, and the exact error text of each
 * failed read, including the UTF-8 checks on strings. The parameterized suite hands each failure
 * case to the one Reader method chosen by its which field.
 */
#include "borsh/borsh.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BorshWriter, IntegersAreLittleEndianAndPrefixesAreU32) {
  borsh::Writer w;
  w.write_u8(0xab);
  w.write_u16(0x0102);
  w.write_u32(200000);
  w.write_u64(350000);
  w.write_bool(true);
  ASSERT_TRUE(w.write_string("hé"));
  ASSERT_TRUE(w.write_bytes(Bytes{9, 8}));
  w.write_fixed(Bytes{7, 7});
  // 200000 is 0x030d40, written 40 0d 03 00, and 350000 is 0x055730, padded to eight bytes. "hé"
  // has length 3 because é is the two bytes c3 a9; write_fixed adds no prefix.
  EXPECT_EQ(w.bytes(), (Bytes{0xab, 0x02, 0x01, 0x40, 0x0d, 0x03, 0x00, 0x30, 0x57, 0x05, 0, 0, 0, 0, 0, 1,
                              3, 0, 0, 0, 'h', 0xc3, 0xa9, 2, 0, 0, 0, 9, 8, 7, 7}));
}

TEST(BorshWriter, DoublesKeepInfinityAndRefuseNan) {
  borsh::Writer w;
  ASSERT_TRUE(w.write_f64(std::numeric_limits<double>::infinity()));
  // Infinity's bit pattern is 0x7ff0000000000000, so its little-endian bytes end in f0 7f.
  EXPECT_EQ(w.bytes(), (Bytes{0, 0, 0, 0, 0, 0, 0xf0, 0x7f}));
  auto nan = w.write_f64(std::nan(""));
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().message, "For portability reasons we do not allow to serialize NaNs.");
  EXPECT_EQ(w.bytes().size(), 8u) << "a refused value writes nothing";
}

TEST(BorshReader, RoundTripsWhatTheWriterWrote) {
  borsh::Writer w;
  w.write_u16(65535);
  w.write_u32(0xdeadbeef);
  w.write_u64(std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(w.write_string("request"));
  ASSERT_TRUE(w.write_f64(-2.5));
  w.write_u8(0x55);
  // take() hands over the buffer, and the Reader must read the values back in the order they were
  // written.
  const Bytes data = w.take();

  borsh::Reader r(data);
  EXPECT_EQ(r.read_u16().value(), 65535);
  EXPECT_EQ(r.read_u32().value(), 0xdeadbeefu);
  EXPECT_EQ(r.read_u64().value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r.read_string().value(), "request");
  EXPECT_EQ(r.read_f64().value(), -2.5);
  EXPECT_EQ(r.remaining(), 1u) << "bytes after the values stay unread";
}

struct ReadFailure {
  const char* name;
  Bytes data;
  int which;  // 0 bytes, 1 string, 2 f64, 3 bool, 4 u64
  std::string message;
};

class BorshReadFailures : public testing::TestWithParam<ReadFailure> {};

TEST_P(BorshReadFailures, FailWithTheDecoderText) {
  const auto& c = GetParam();
  borsh::Reader r(c.data);
  std::string message;
  // error() is taken without checking the result, so every case must make its read fail.
  switch (c.which) {
    case 0: message = r.read_bytes().error().message; break;
    case 1: message = r.read_string().error().message; break;
    case 2: message = r.read_f64().error().message; break;
    case 3: message = r.read_bool().error().message; break;
    default: message = r.read_u64().error().message; break;
  }
  EXPECT_EQ(message, c.message);
}

// FourGigabyteClaim's prefix claims 0xffffffff bytes with only two present, and LengthOneShort
// claims 3 with two present; both give the length error. In the UTF-8 cases the count is how many
// bytes of the bad sequence were valid before it broke: e2 82 then 'b' gives 2, while a lone 0xff,
// a surrogate start ed a0 and the overlong c0 each give 1. A sequence cut off by the end of the
// string is reported as incomplete instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, BorshReadFailures,
    testing::Values(
        ReadFailure{"EmptyInput", {}, 0, "Unexpected length of input"},
        ReadFailure{"ShortPrefix", {1, 0, 0}, 0, "Unexpected length of input"},
        ReadFailure{"FourGigabyteClaim", {0xff, 0xff, 0xff, 0xff, 1, 2}, 0, "Unexpected length of input"},
        ReadFailure{"LengthOneShort", {3, 0, 0, 0, 1, 2}, 0, "Unexpected length of input"},
        ReadFailure{"ShortU64", {1, 2, 3, 4, 5, 6, 7}, 4, "Unexpected length of input"},
        ReadFailure{"NanDouble", {0, 0, 0, 0, 0, 0, 0xf8, 0x7f}, 2,
                    "For portability reasons we do not allow to deserialize NaNs."},
        ReadFailure{"BoolTagTwo", {2}, 3, "Unexpected variant tag: 2"},
        ReadFailure{"BadLeadByte", {3, 0, 0, 0, 'a', 0xff, 'b'}, 1, "invalid utf-8 sequence of 1 bytes from index 1"},
        ReadFailure{"BadContinuation", {4, 0, 0, 0, 'a', 0xe2, 0x82, 'b'}, 1,
                    "invalid utf-8 sequence of 2 bytes from index 1"},
        ReadFailure{"Surrogate", {3, 0, 0, 0, 0xed, 0xa0, 0x80}, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
        ReadFailure{"Overlong", {2, 0, 0, 0, 0xc0, 0x80}, 1, "invalid utf-8 sequence of 1 bytes from index 0"},
        ReadFailure{"TruncatedAtEnd", {3, 0, 0, 0, 'x', 0xf0, 0x9f}, 1,
                    "incomplete utf-8 byte sequence from index 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BorshReader, ValidMultiByteTextReads) {
  // A 4-byte and a 3-byte UTF-8 character make up the 7 bytes the prefix announces.
  const Bytes data{7, 0, 0, 0, 0xf0, 0x9f, 0x98, 0x80, 0xe2, 0x82, 0xac};
  borsh::Reader r(data);
  EXPECT_EQ(r.read_string().value(), "\xf0\x9f\x98\x80\xe2\x82\xac");
  EXPECT_EQ(r.remaining(), 0u);
}

}  // namespace
