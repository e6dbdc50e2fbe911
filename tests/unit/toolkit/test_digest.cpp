// The shared SHA-1: known answers, the padding's edge cases, and the same
// digest however the data is fed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "toolkit/digest/sha1.h"

namespace ksv::digest {
namespace {

std::string Hex(const Sha1Digest& D) {
  std::string out;
  char buf[3];
  for (std::uint8_t b : D) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

TEST(Sha1, KnownVectors) {
  struct Row {
    std::string Input;
    const char* Digest;
  };
  const Row rows[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55, 56 and 64 bytes: the padding's edge cases.
      {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
      {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(Sha1::Of(row.Input)), row.Digest) << row.Input.size() << " bytes";
  }
}

TEST(Sha1, FeedingInPiecesGivesTheSameDigest) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7 + 3);
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1024u}) {
    Sha1 sha;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const std::size_t n = std::min(piece, data.size() - at);
      sha.Update(reinterpret_cast<const std::uint8_t*>(data.data()) + at, n);
    }
    sha.Update(nullptr, 0);  // an empty piece changes nothing
    EXPECT_EQ(sha.Finish(), Sha1::Of(data)) << "pieces of " << piece;
  }
}

TEST(Sha1, AMovedHasherGoesOn) {
  Sha1 first;
  first.Update(reinterpret_cast<const std::uint8_t*>("ab"), 2);
  Sha1 second = std::move(first);
  second.Update(reinterpret_cast<const std::uint8_t*>("c"), 1);
  EXPECT_EQ(Hex(second.Finish()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace ksv::digest
