#include "app_update/minisign.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace tovra::app_update {
namespace {

using namespace testing;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class Minisign : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::have_program("minisign")) GTEST_SKIP() << "minisign is not installed";
    auto k = make_signing_key(dir_.path(), "release");
    auto o = make_signing_key(dir_.path(), "other");
    ASSERT_TRUE(k && o);
    key_ = *k;
    other_ = *o;
    file_ = dir_.path() / "build.bin";
    test::write_file(file_, payload_);
  }
  test::TempDir dir_;
  SigningKey key_, other_;
  std::filesystem::path file_;
  std::string payload_ = std::string(10000, 'x') + "new build";
};

TEST_F(Minisign, VerifiesSignaturesMadeByTheProgram) {
  auto key = minisign::parse_public_key(key_.configured);
  ASSERT_TRUE(key) << key.error().text();
  // The base64 of the whole two-line key file; minisign writes the key id in the
  // comment without leading zeros, so the file is 109 to 112 bytes long.
  EXPECT_THAT(key_.configured.size(), ::testing::AnyOf(148u, 152u));
  // The other accepted key forms read the same key.
  auto from_file = minisign::parse_public_key(test::read_file(key_.public_file));
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->key, key->key);
  EXPECT_EQ(from_file->key_id, key->key_id);

  for (bool legacy : {false, true}) {
    auto text = sign_file(key_, file_, "timestamp:1 file:build.bin", legacy);
    ASSERT_TRUE(text);
    for (const std::string& form : {*text, base64_of(*text)}) {
      auto sig = minisign::parse_signature(form);
      ASSERT_TRUE(sig) << sig.error().text();
      EXPECT_EQ(sig->prehashed, !legacy);
      EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:build.bin");
      EXPECT_TRUE(minisign::verify(*key, *sig, bytes_of(payload_)));
    }
  }
}

TEST_F(Minisign, RefusesAlteredDataOtherKeysAndAlteredTrustedComments) {
  auto key = minisign::parse_public_key(key_.configured);
  ASSERT_TRUE(key);
  auto text = sign_file(key_, file_, "release 0.2.0");
  auto foreign = sign_file(other_, file_, "release 0.2.0");
  ASSERT_TRUE(text && foreign);

  auto sig = minisign::parse_signature(*text);
  ASSERT_TRUE(sig);
  auto tampered = payload_;
  tampered[5] = 'y';
  auto r = minisign::verify(*key, *sig, bytes_of(tampered));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the signature does not match the downloaded file");

  auto other_sig = minisign::parse_signature(*foreign);
  ASSERT_TRUE(other_sig);
  r = minisign::verify(*key, *other_sig, bytes_of(payload_));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("not with the trusted key"), std::string::npos);

  // Same key id, but the other key's signature bytes: must still fail.
  auto forged = *other_sig;
  forged.key_id = key->key_id;
  EXPECT_FALSE(minisign::verify(*key, forged, bytes_of(payload_)));

  std::string edited = *text;
  auto at = edited.find("release 0.2.0");
  edited.replace(at, 13, "release 9.9.9");
  auto edited_sig = minisign::parse_signature(edited);
  ASSERT_TRUE(edited_sig);
  r = minisign::verify(*key, *edited_sig, bytes_of(payload_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the signature's trusted comment has been altered");
}

TEST(MinisignParse, RejectsMalformedInput) {
  for (const char* bad : {"", "not base64 !!", "untrusted comment: x\nRWQ=\n",
                          "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo="})
    EXPECT_FALSE(minisign::parse_public_key(bad)) << bad;
  for (const char* bad : {"", "untrusted comment: a\nRWQ=\ntrusted comment: b\nAAAA\n", "garbage"})
    EXPECT_FALSE(minisign::parse_signature(bad)) << bad;
}

}  // namespace
}  // namespace tovra::app_update
