/*
 * Checks the minisign parser and verifier against keys and signatures made by the minisign
 * program, then against altered ones. The fixture writes one file and makes one key pair for each
 * test; a test signs the file, parses the signature text and verifies it against the content.
 * Error texts are compared exactly, so a refusal must come from the intended check and not from an
 * earlier one. Base64, used here to take signature lines apart, has a table of its own at the end.
 */
#include "crypto/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/base64.h"
#include "crypto/minisign_tool.h"
#include "platform/files.h"
#include "support/temp_profile.h"

namespace porvik::crypto {
namespace {

namespace fs = std::filesystem;
using test::MinisignTool;

class MinisignTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so profile_ must stay above tool_, which
  // takes its root. content_ has its value before this body writes it to the file.
  MinisignTest() : tool_(profile_.root()) {
    file_ = profile_.root() / "release.zip";
    EXPECT_TRUE(write_file_atomic(file_, content_));
    keys_ = tool_.generate("release");
  }

  // An ASSERT cannot be used in a function that returns a value, so a failed parse is recorded and
  // an empty key is returned.
  MinisignPublicKey key(const MinisignTool::KeyPair& keys) const {
    auto parsed = parse_minisign_public_key(keys.public_key_text());
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(MinisignPublicKey{});
  }

  // Parse errors and verification errors come back the same way, so a test can compare either with
  // one expected text.
  std::expected<void, std::string> verify(const MinisignTool::KeyPair& keys, const std::string& sig_text,
                                          std::string_view data) const {
    auto sig = parse_minisign_signature(sig_text);
    if (!sig) return std::unexpected(sig.error());
    return minisign_verify(key(keys), *sig, data);
  }

  test::TempProfile profile_;
  MinisignTool tool_;
  fs::path file_;
  // The length 23 counts the escaped bytes as one each. With the filler the content is 100023
  // bytes.
  std::string content_ = std::string("PK\x03\x04 a release archive\n", 23) + std::string(100000, 'x');
  MinisignTool::KeyPair keys_;
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesFromMinisign) {
  // Both calls write the same .minisig path. Each returns the text, so the first signature
  // outlives the second call.
  const std::string prehashed = tool_.sign(keys_, file_, "timestamp:1\tfile:release.zip\tversion:0.3.0");
  const std::string legacy = tool_.sign(keys_, file_, "", /*legacy=*/true);

  auto p = parse_minisign_signature(prehashed);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->algorithm, MinisignAlgorithm::Prehashed);
  EXPECT_EQ(p->trusted_comment, "timestamp:1\tfile:release.zip\tversion:0.3.0");
  EXPECT_TRUE(minisign_verify(key(keys_), *p, content_));

  auto l = parse_minisign_signature(legacy);
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->algorithm, MinisignAlgorithm::Legacy);
  EXPECT_TRUE(minisign_verify(key(keys_), *l, content_));
}

TEST_F(MinisignTest, KeyIdentifierMatchesTheOneMinisignPrints) {
  // minisign prints the identifier without leading zeros; ours always has 16 digits.
  const std::string text = keys_.public_key_text();
  // 11 is the length of "public key "; the identifier runs from there to the end of the line.
  const auto id_at = text.find("public key ") + 11;
  const std::string printed = text.substr(id_at, text.find('\n', id_at) - id_at);
  const std::string ours = key_id_text(key(keys_).key_id);
  EXPECT_EQ(ours.size(), 16u);
  EXPECT_EQ(std::stoull(ours, nullptr, 16), std::stoull(printed, nullptr, 16)) << ours << " vs " << printed;
}

TEST_F(MinisignTest, RejectsAnotherKey) {
  const auto other = tool_.generate("other");
  const std::string sig = tool_.sign(other, file_);
  const auto other_id = key_id_text(key(other).key_id);
  const auto trusted_id = key_id_text(key(keys_).key_id);
  EXPECT_EQ(verify(keys_, sig, content_).error(),
            "the signature was made with key " + other_id + ", not with the trusted key " + trusted_id);

  // Another key presenting the trusted key's identifier is caught by the signature itself.
  auto impostor = key(other);
  // Only the identifier is borrowed. With it set in the parsed signature the identifier check
  // passes, and the signature check has to refuse.
  impostor.key_id = key(keys_).key_id;
  auto parsed = parse_minisign_signature(tool_.sign(other, file_));
  ASSERT_TRUE(parsed);
  parsed->key_id = impostor.key_id;
  EXPECT_EQ(minisign_verify(key(keys_), *parsed, content_).error(), "the signature does not match the file");
}

TEST_F(MinisignTest, RejectsTamperedFileAndTamperedTrustedComment) {
  for (bool legacy : {false, true}) {
    const std::string sig = tool_.sign(keys_, file_, "timestamp:1\tversion:0.3.0", legacy);
    std::string tampered = content_;
    // Flips one bit at byte 50011, well inside the filler, turning an 'x' into a 'y'. The size
    // stays the same.
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_EQ(verify(keys_, sig, tampered).error(), "the signature does not match the file") << legacy;
    EXPECT_EQ(verify(keys_, sig, content_.substr(1)).error(), "the signature does not match the file")
        << legacy;

    std::string edited = sig;
    // The file's own signature still matches here, so the refusal must come from the second
    // signature, which covers the trusted comment.
    edited.replace(edited.find("version:0.3.0"), 13, "version:0.3.1");
    EXPECT_EQ(verify(keys_, edited, content_).error(), "the trusted comment does not match its signature")
        << legacy;
  }
}

TEST_F(MinisignTest, RejectsMalformedFiles) {
  const std::string sig = tool_.sign(keys_, file_);
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto end = sig.find('\n'); end != std::string::npos; start = end + 1, end = sig.find('\n', start)) {
      out.push_back(sig.substr(start, end - start));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  auto raw = base64_decode(lines[1]);
  ASSERT_TRUE(raw);
  std::string other_tag = *raw;
  // The first two bytes name the algorithm, "Ed" or "ED"; "EX" is neither.
  other_tag[1] = 'X';

  struct Case {
    std::string name, text, error;
  };
  // Each case breaks one thing and leaves the rest intact. A signature line holds 2 + 8 + 64 = 74
  // bytes, so 73 is one short, and AAAA decodes to 3 bytes where the global signature needs 64.
  const Case cases[] = {
      {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n",
       "the signature is not a minisign signature file"},
      {"no trusted prefix", lines[0] + "\n" + lines[1] + "\ncomment: x\n" + lines[3] + "\n",
       "the signature is not a minisign signature file"},
      {"not base64", lines[0] + "\n" + lines[1].substr(1) + "\n" + lines[2] + "\n" + lines[3] + "\n",
       "the signature line is malformed"},
      {"short",
       lines[0] + "\n" + base64_encode(raw->substr(0, 73)) + "\n" + lines[2] + "\n" + lines[3] + "\n",
       "the signature line is malformed"},
      {"unknown tag", lines[0] + "\n" + base64_encode(other_tag) + "\n" + lines[2] + "\n" + lines[3] + "\n",
       "the signature uses an unsupported algorithm"},
      {"bad global", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\nAAAA\n",
       "the global signature line is malformed"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_minisign_signature(c.text);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), c.error) << c.name;
  }

  // The same file with CRLF line ends is still the same signature.
  std::string crlf;
  for (const auto& line : lines) crlf += line + "\r\n";
  EXPECT_TRUE(verify(keys_, crlf, content_));

  const std::string pub = keys_.public_key_text();
  EXPECT_EQ(parse_minisign_public_key(pub.substr(pub.find('\n') + 1)).error(),
            "the public key is not a minisign public-key file");
  // RWQ= is valid base64 for "Ed" alone: the tag is there, but the identifier and the key are not.
  EXPECT_EQ(parse_minisign_public_key("untrusted comment: x\nRWQ=\n").error(),
            "the public key line is malformed");
}

TEST(Base64Test, DecodesStrictly) {
  struct Case {
    std::string text;
    // Empty means the text must be refused, which differs from the first case, where "" decodes to
    // no bytes.
    std::optional<std::string> bytes;
  };
  // Zh== and Zm9= have leftover bits that are not zero, so accepting them would give "f" and "fo"
  // a second spelling. Zm-_ uses the URL alphabet.
  const Case cases[] = {
      {"", ""},       {"Zg==", "f"}, {"Zm8=", "fo"},   {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
      {"Zg=", {}},    {"Zg", {}},    {"Zh==", {}},     {"Zm9=", {}},    {"Z===", {}},
      {"Zm9v\n", {}}, {"Zm 9", {}},  {"Zg==Zg==", {}}, {"Zm-_", {}},
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text;
      EXPECT_EQ(*decoded, *c.bytes) << c.text;
      EXPECT_EQ(base64_encode(*decoded), c.text);
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

}  // namespace
}  // namespace porvik::crypto
