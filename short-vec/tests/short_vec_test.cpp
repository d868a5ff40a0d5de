/*
 * Checks the short-vec codec against fixed wire bytes: shortest-form round trips of single values,
 * each strict-decoding fault with its exact message, the 65535-byte limit on byte strings, the
 * generic element-list writer and reader, and the bound the reader puts on up-front reservation.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarvo_short_vec/short_vec.hpp"

namespace {

using tarvo_short_vec::Bytes;
using tarvo_short_vec::DecodeError;
using tarvo_short_vec::Reader;
using tarvo_short_vec::ShortU16Visitor;

TEST(CompactU16, WritesShortestFormAndReadsItBack) {
  struct Case {
    std::uint16_t value;
    Bytes wire;
  };
  // The cases sit on each width boundary: 127 and 128 split one and two bytes, 16383 and 16384
  // split two and three, and 65535 is the largest three-byte form.
  const Case cases[] = {
      {0, {0x00}},          {1, {0x01}},          {127, {0x7f}},        {128, {0x80, 0x01}},
      {129, {0x81, 0x01}},  {255, {0xff, 0x01}},  {16383, {0xff, 0x7f}}, {16384, {0x80, 0x80, 0x01}},
      {65535, {0xff, 0xff, 0x03}},
  };
  for (const auto& c : cases) {
    Bytes out;
    tarvo_short_vec::write_u16(out, c.value);
    EXPECT_EQ(out, c.wire) << c.value;
    EXPECT_EQ(tarvo_short_vec::encoded_len_size(c.value).value(), c.wire.size()) << c.value;
    Reader reader(c.wire);
    auto read = ShortU16Visitor::visit(reader);
    ASSERT_TRUE(read) << c.value;
    EXPECT_EQ(*read, c.value);
    // Confirms that the reader consumes exactly the encoded bytes and no more.
    EXPECT_EQ(reader.remaining(), 0u);
  }
}

TEST(CompactU16, StrictReaderFaults) {
  const std::string alias = "invalid value: alias encoding, expected strict form encoding";
  const std::string byte_three =
      "invalid value: continue signal on byte-three, expected a terminal signal on or before byte-three";
  const std::string eof = "io error: unexpected end of file";
  struct Case {
    Bytes wire;
    std::string message;
  };
  // The alias cases end on a zero byte after a continue bit. The overflow texts show the whole
  // third byte added in: 0xff 0xff 0x04 is 16383 + 4 * 16384 = 81919.
  const Case cases[] = {
      {{0x80, 0x00}, alias},
      {{0x80, 0x80, 0x00}, alias},
      {{0x81, 0x00}, alias},
      {{0xff, 0x80, 0x00}, alias},
      {{0x80, 0x80, 0x80}, byte_three},
      {{0x80, 0x80, 0x04}, "invalid value: integer `65536`, expected a value in the range [0, 65535]"},
      {{0xff, 0xff, 0x04}, "invalid value: integer `81919`, expected a value in the range [0, 65535]"},
      {{0xff, 0xff, 0x7f}, "invalid value: integer `2097151`, expected a value in the range [0, 65535]"},
      {{}, eof},
      {{0x80}, eof},
      {{0xff, 0xff}, eof},
  };
  for (const auto& c : cases) {
    Reader reader(c.wire);
    auto read = ShortU16Visitor::visit(reader);
    ASSERT_FALSE(read) << testing::PrintToString(c.wire);
    EXPECT_EQ(read.error().message(), c.message) << testing::PrintToString(c.wire);
  }
}

TEST(ShortVec, ByteStringLimits) {
  Bytes out;
  ASSERT_TRUE(tarvo_short_vec::write_bytes(out, {}));
  EXPECT_EQ(out, Bytes{0x00});

  const Bytes max(65535, 0xAB);
  out.clear();
  ASSERT_TRUE(tarvo_short_vec::write_bytes(out, max));
  // 65535 needs the three-byte prefix 0xff 0xff 0x03, so the output is 65535 + 3 bytes.
  ASSERT_EQ(out.size(), 65538u);
  EXPECT_EQ((Bytes{out[0], out[1], out[2]}), (Bytes{0xff, 0xff, 0x03}));
  Reader reader(out);
  EXPECT_EQ(tarvo_short_vec::read_bytes(reader).value(), max);

  const Bytes over(65536, 0);
  out.clear();
  auto r = tarvo_short_vec::write_bytes(out, over);
  ASSERT_FALSE(r);
  EXPECT_EQ(tarvo_short_vec::message(r.error()), "length larger than u16");
  // A length over the limit must fail before anything is appended.
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(tarvo_short_vec::bytes_size(65536));
  EXPECT_EQ(tarvo_short_vec::bytes_size(65535).value(), 65538u);
}

TEST(ShortVec, ArrayOfElements) {
  // A list of 16-bit little-endian values through the generic writer and reader.
  const std::vector<std::uint16_t> values = {1, 0x0203, 0xFFFF};
  Bytes out;
  auto w = tarvo_short_vec::serialize(std::span<const std::uint16_t>(values), out,
                                      [](Bytes& o, std::uint16_t v) {
                                        o.push_back(static_cast<std::uint8_t>(v & 0xFF));
                                        o.push_back(static_cast<std::uint8_t>(v >> 8));
                                      });
  ASSERT_TRUE(w);
  // 0x03 is the element count, followed by each value with its low byte first.
  EXPECT_EQ(out, (Bytes{0x03, 0x01, 0x00, 0x03, 0x02, 0xFF, 0xFF}));

  auto read_u16le = [](Reader& r) -> boost::system::result<std::uint16_t, DecodeError> {
    auto b = r.read_exact(2);
    if (!b) return b.error();
    return static_cast<std::uint16_t>((*b)[0] | ((*b)[1] << 8));
  };
  Reader reader(out);
  // The last argument, 2, matches the byte width of each element that read_u16le reads.
  auto back = tarvo_short_vec::ShortVecVisitor::visit<std::uint16_t>(reader, read_u16le, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, values);

  // Three announced, two present: the end-of-input fault, no partial list.
  const Bytes short_input = {0x03, 0x01, 0x00, 0x03, 0x02};
  Reader short_reader(short_input);
  auto failed = tarvo_short_vec::ShortVecVisitor::visit<std::uint16_t>(short_reader, read_u16le, 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "io error: unexpected end of file");
}

TEST(ShortVec, ReservationIsBoundedByTheInput) {
  using tarvo_short_vec::ShortVecVisitor;
  // A 3-byte prefix announcing 65535 32-byte elements must not reserve two megabytes.
  EXPECT_EQ(ShortVecVisitor::reservation(65535, 3, 32), 0u);
  EXPECT_EQ(ShortVecVisitor::reservation(65535, 64, 32), 2u);
  EXPECT_EQ(ShortVecVisitor::reservation(2, 1000, 32), 2u);
  EXPECT_EQ(ShortVecVisitor::reservation(10, 5, 0), 5u);

  // The prefix announces 65535 one-byte elements but only three follow, so the read must fail with
  // end of input instead of returning them.
  const Bytes wire = {0xff, 0xff, 0x03, 1, 2, 3};
  Reader reader(wire);
  auto result = ShortVecVisitor::visit<std::uint8_t>(reader, [](Reader& r) { return r.read_u8(); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "io error: unexpected end of file");
}

}  // namespace
