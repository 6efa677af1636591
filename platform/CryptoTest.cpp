/*
 * Checks the crypto wrappers against published vectors for digests, AES and Base64, then against
 * inputs that must be refused. Expected bytes are written as hexadecimal text and converted by a
 * small helper, or compared as text through the hex function under test. Random output has no
 * expected value, so only its length and variation are checked.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

// Takes two digits at a time, so "0aff" gives 10 and 255. An odd last digit is ignored, and a pair
// that starts with no hex digit makes `stoi` throw.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Crypto, DigestsMatchPublishedVectors) {
    struct Case { std::string input; std::string md5; std::string sha256; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crypto::hexString(Crypto::md5(bytesOf(c.input))), c.md5) << c.input;
        EXPECT_EQ(Crypto::hexString(Crypto::sha256(bytesOf(c.input))), c.sha256) << c.input;
    }
    // 0x0A must keep its leading zero, or the text could not be split back into bytes.
    EXPECT_EQ(Crypto::hexString({0x00, 0x0A, 0xAB, 0xFF}), "000aabff");
}

// The AES-256 ECB example of NIST SP 800-38A (F.1.5), two blocks.
const Bytes kNistKey = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kNistPlain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
const Bytes kNistCipher = fromHex("f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870");

TEST(Crypto, Aes256EcbEncryptsTheNistBlocksAndPadsAWholeBlock) {
    auto sealed = Crypto::aes256EcbEncrypt(kNistPlain, kNistKey);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), 48u);  // a whole block of padding after two full blocks
    // ECB encrypts each block by itself, so the added padding block leaves the first 32 bytes
    // equal to the published ciphertext.
    EXPECT_EQ(Bytes(sealed->begin(), sealed->begin() + 32), kNistCipher);
    // Comparing the optional with plain bytes also fails when decryption gave none.
    EXPECT_EQ(Crypto::aes256EcbDecrypt(*sealed, kNistKey), kNistPlain);

    auto shortText = Crypto::aes256EcbEncrypt(bytesOf("legacy"), kNistKey);
    ASSERT_TRUE(shortText);
    // Six bytes of text are filled up with ten bytes of value 10 to make one block.
    EXPECT_EQ(shortText->size(), 16u);
    EXPECT_EQ(Crypto::aes256EcbDecrypt(*shortText, kNistKey), bytesOf("legacy"));
}

TEST(Crypto, Aes256EcbRefusesBadKeysLengthsAndPadding) {
    // Sixteen bytes would be a proper AES-128 key, but only 32-byte keys are taken.
    Bytes shortKey(kNistKey.begin(), kNistKey.begin() + 16);
    EXPECT_FALSE(Crypto::aes256EcbEncrypt(kNistPlain, shortKey));
    EXPECT_FALSE(Crypto::aes256EcbDecrypt(kNistCipher, shortKey));
    EXPECT_FALSE(Crypto::aes256EcbDecrypt(Bytes(kNistCipher.begin(), kNistCipher.begin() + 20), kNistKey));
    EXPECT_FALSE(Crypto::aes256EcbDecrypt({}, kNistKey));
    // The NIST ciphertext decrypts to a last byte of 0x51, which is no PKCS#7 padding.
    EXPECT_FALSE(Crypto::aes256EcbDecrypt(kNistCipher, kNistKey));
}

TEST(Crypto, Base64FollowsTheRfcVectors) {
    struct Case { std::string plain; std::string encoded; };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Crypto::base64Encode(bytesOf(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(Crypto::base64Decode(c.encoded), bytesOf(c.plain)) << c.encoded;
    }
    // The bits 111110 111111 1111(00) are digits 62, 63 and 60, which covers the two symbols the
    // vectors above never produce.
    EXPECT_EQ(Crypto::base64Encode({0xFB, 0xFF}), "+/8=");
}

TEST(Crypto, Base64DecodeIsStrict) {
    // The cases fail for different reasons: a length that is no multiple of four ("Zg", "Zm9v\n"),
    // unused bits set ("Zh==", "Zm9="), "=" too early or too often ("Zm=v", "Z==="), and the
    // URL-safe symbols "-" and "_".
    for (std::string_view bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Zm9v\n", "Zm 9v", "Zm=v", "Z===", "====", "Zm9-", "Zm9_", "Zg==Zg=="}) {
        EXPECT_FALSE(Crypto::base64Decode(bad)) << bad;
    }
}

TEST(Crypto, RandomBytesHaveTheLengthAskedForAndVary) {
    auto first = Crypto::randomBytes(32);
    auto second = Crypto::randomBytes(32);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    // Two equal results from a working generator have a chance of 1 in 2^256.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(Crypto::randomBytes(0), Bytes{});
}

}  // namespace
}  // namespace qv::platform
