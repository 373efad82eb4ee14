/*
 * Checks base::ByteWriter and base::ByteReader together: the writer's chained calls lay values out
 * little-endian, and the reader reads them back in the same order. A read that does not fit fails
 * without moving and marks the reader as failed. PatchU32 rewrites bytes that were already
 * written.
 */
#include "base/byte_io.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteIo, WriterProducesLittleEndian) {
  base::ByteWriter w;
  w.U8(0x01).U16(0x0302).U32(0x07060504).U64(0x0F0E0D0C0B0A0908ull).I32(-2).Bytes("xy");
  // Each value's low byte comes first: U16(0x0302) gives 02 03, and I32(-2) gives FE FF FF FF in
  // two's complement; 1+2+4+8+4+2 makes 21 bytes.
  const std::string expected(
      "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\xFE\xFF\xFF\xFFxy", 21);
  EXPECT_EQ(w.Data(), expected);
}

TEST(ByteIo, ReaderRoundTripsWriter) {
  base::ByteWriter w;
  w.U8(0xAB).U16(0xBEEF).U32(0xDEADBEEF).U64(0x8000000000000001ull).I32(-123456).Bytes("tail");
  base::ByteReader r(w.Data());
  std::uint8_t a;
  std::uint16_t b;
  std::uint32_t c;
  std::uint64_t d;
  std::int32_t e;
  std::string_view tail;
  ASSERT_TRUE(r.ReadU8(a) && r.ReadU16(b) && r.ReadU32(c) && r.ReadU64(d) && r.ReadI32(e) &&
              r.ReadBytes(4, tail));
  EXPECT_EQ(a, 0xAB);
  EXPECT_EQ(b, 0xBEEF);
  EXPECT_EQ(c, 0xDEADBEEFu);
  EXPECT_EQ(d, 0x8000000000000001ull);
  EXPECT_EQ(e, -123456);
  EXPECT_EQ(tail, "tail");
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.Failed());
}

TEST(ByteIo, ShortReadFailsWithoutMoving) {
  const std::string bytes("\x01\x02\x03", 3);
  base::ByteReader r(bytes);
  std::uint32_t v = 99;
  EXPECT_FALSE(r.ReadU32(v));
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(r.Position(), 0u);
  EXPECT_TRUE(r.Failed());
  std::uint16_t h;
  EXPECT_TRUE(r.ReadU16(h));  // a later read that fits still works; the failure stays recorded
  // Reading starts at position 0, so bytes 01 02 give 0x0201.
  EXPECT_EQ(h, 0x0201);
  EXPECT_TRUE(r.Failed());
  std::string_view s;
  EXPECT_FALSE(r.ReadBytes(2, s));
  EXPECT_FALSE(r.Skip(2));
  // Seek accepts 3, the size, and refuses 4, past the end.
  EXPECT_FALSE(r.Seek(4));
  EXPECT_TRUE(r.Seek(3));
  EXPECT_TRUE(r.AtEnd());
}

TEST(ByteIo, PatchU32OverwritesInPlace) {
  base::ByteWriter w;
  w.U32(0).Bytes("body");
  w.PatchU32(0, 4);
  EXPECT_EQ(w.Data(), std::string("\x04\x00\x00\x00"
                                  "body",
                                  8));
}

}  // namespace
