#include <openssl/evp.h>

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "media/rtp/LibSrtpSession.h"
#include "media/rtp/RTPCrypto.h"

namespace qv {
namespace {

Bytes hex(const char* text) {
    Bytes out;
    for (std::size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

Bytes rtpPacket(uint16_t seq, uint32_t ssrc, std::size_t payload, uint8_t fill) {
    Bytes p{0x80, 0x60, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0x12, 0x34,
            static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
    p.resize(12 + payload, fill);
    return p;
}

// The sent layout less its roll-over counter field is the RFC 3711 layout.
Bytes withoutRocField(Bytes sent) {
    sent.erase(sent.end() - 14, sent.end() - 10);
    return sent;
}

Bytes aes128Ecb(const Bytes& key, const Bytes& blocks) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes out(blocks.size() + 16);
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, out.data(), &written, blocks.data(), static_cast<int>(blocks.size()));
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

const Bytes kKey = hex("E1F97A0D3E018BE0D64FA32C06DE4139");
const Bytes kSalt = hex("0EC675AD498AFEEBB6960B3AABE6");

TEST(RTPCrypto, DerivesTheSessionKeysOfTheStandardsTestVectors) {
    auto crypto = RTPCrypto::create(kKey, kSalt);
    ASSERT_TRUE(crypto);
    EXPECT_EQ(crypto->sessionEncrKey(), hex("C61E7A93744F39EE10734AFE3FF7A087"));
    EXPECT_EQ(crypto->sessionSaltKey(), hex("30CBBC08863D8C85D49DB34A9AE1"));
    EXPECT_EQ(crypto->sessionAuthKey(), hex("CEBE321F6FF7716B6FD4AB49AF256A156D38BAA4"));
    EXPECT_FALSE(RTPCrypto::create(Bytes(15, 0), kSalt));
    EXPECT_FALSE(RTPCrypto::create(kKey, Bytes(16, 0)));
}

TEST(RTPCrypto, SentPacketsCarryTheCounterFieldAndReceivedOnesDoNot) {
    auto sender = RTPCrypto::create(kKey, kSalt);
    auto receiver = RTPCrypto::create(kKey, kSalt);
    const Bytes plain = rtpPacket(1000, 0xCAFEBABE, 40, 0x5A);
    const auto sent = sender->encryptPacket(plain);
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->size(), 66u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 12, sent->begin()));  // header in clear
    EXPECT_EQ(Bytes(sent->end() - 14, sent->end() - 10), Bytes(4, 0));          // roll-over counter 0
    EXPECT_NE(Bytes(sent->begin() + 12, sent->begin() + 52), Bytes(plain.begin() + 12, plain.end()));
    const auto received = receiver->decryptPacket(withoutRocField(*sent));
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, plain);
}

TEST(RTPCrypto, RejectsAnyChangedByteAndPacketsTooShortForTheirHeader) {
    auto sender = RTPCrypto::create(kKey, kSalt);
    const Bytes wire = withoutRocField(*sender->encryptPacket(rtpPacket(7, 1, 40, 1)));
    for (std::size_t i = 0; i < wire.size(); ++i) {
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
            Bytes forged = wire;
            forged[i] ^= flip;
            EXPECT_FALSE(RTPCrypto::create(kKey, kSalt)->decryptPacket(forged)) << "byte " << i;
        }
    }
    auto receiver = RTPCrypto::create(kKey, kSalt);
    EXPECT_FALSE(receiver->decryptPacket(Bytes(9, 0x80)));
    Bytes csrcs = wire;
    csrcs[0] = 0x8F;  // 15 CSRCs: a 72-byte header in a 62-byte packet
    EXPECT_FALSE(receiver->decryptPacket(csrcs));
    EXPECT_TRUE(receiver->decryptPacket(wire));
}

TEST(RTPCrypto, RefusesReplaysAndPacketsOlderThanTheWindow) {
    auto sender = RTPCrypto::create(kKey, kSalt);
    auto receiver = RTPCrypto::create(kKey, kSalt);
    std::vector<Bytes> wire;
    for (uint16_t seq = 100; seq < 300; ++seq) wire.push_back(withoutRocField(*sender->encryptPacket(rtpPacket(seq, 9, 20, 3))));
    EXPECT_TRUE(receiver->decryptPacket(wire[10]));
    EXPECT_FALSE(receiver->decryptPacket(wire[10]));  // the same packet again
    EXPECT_TRUE(receiver->decryptPacket(wire[5]));    // late but inside the window
    EXPECT_FALSE(receiver->decryptPacket(wire[5]));
    EXPECT_TRUE(receiver->decryptPacket(wire[150]));
    EXPECT_FALSE(receiver->decryptPacket(wire[80]));   // 70 behind the newest
    EXPECT_TRUE(receiver->decryptPacket(wire[100]));   // 50 behind
}

// A packet from libsrtp2 verifies and decrypts with our receiving side, across the wrap of the
// sequence number (where the roll-over counter must advance), and our sent packets, less their
// counter field, verify with libsrtp2, also across the wrap.
TEST(RTPCrypto, AgreesWithLibSrtpAcrossTheSequenceWrap) {
    std::mt19937 random(std::random_device{}());
    Bytes key(16), salt(14);
    for (auto& b : key) b = static_cast<uint8_t>(random());
    for (auto& b : salt) b = static_cast<uint8_t>(random());
    testing::LibSrtpSession theirSender(key, salt, true);
    testing::LibSrtpSession theirReceiver(key, salt, false);
    ASSERT_TRUE(theirSender.isValid() && theirReceiver.isValid());
    auto ours = RTPCrypto::create(key, salt);
    auto ourReceiver = RTPCrypto::create(key, salt);
    const uint32_t ssrc = static_cast<uint32_t>(random());
    uint16_t seq = 65000;
    for (int i = 0; i < 1100; ++i, ++seq) {
        const Bytes plain = rtpPacket(seq, ssrc, 160, static_cast<uint8_t>(i));
        const auto theirs = theirSender.protect(plain);
        ASSERT_TRUE(theirs);
        const auto decrypted = ourReceiver->decryptPacket(*theirs);
        ASSERT_TRUE(decrypted) << "sequence " << seq;
        EXPECT_EQ(*decrypted, plain);

        const auto sent = ours->encryptPacket(plain);
        ASSERT_TRUE(sent);
        const auto verified = theirReceiver.unprotect(withoutRocField(*sent));
        ASSERT_TRUE(verified) << "sequence " << seq;
        EXPECT_EQ(*verified, plain);
    }
    EXPECT_EQ(ours->sendRoc(), 1u);
    // After the wrap our counter field carries the new roll-over counter.
    const auto later = ours->encryptPacket(rtpPacket(seq, ssrc, 10, 0));
    EXPECT_EQ(Bytes(later->end() - 14, later->end() - 10), (Bytes{0, 0, 0, 1}));
}

// A packet with CSRCs, a header extension (X bit, its words after the CSRCs) and RTP padding
// (P bit, its last byte its length).
Bytes rtpPacketWith(uint16_t seq, uint32_t ssrc, uint8_t csrcs, std::size_t extensionWords, std::size_t padding) {
    Bytes p = rtpPacket(seq, ssrc, 0, 0);
    p[0] = static_cast<uint8_t>(0x80 | (extensionWords ? 0x10 : 0) | (padding ? 0x20 : 0) | csrcs);
    for (uint8_t i = 0; i < 4 * csrcs; ++i) p.push_back(static_cast<uint8_t>(0xC0 + i));
    if (extensionWords) {
        for (uint8_t b : {uint8_t{0xBE}, uint8_t{0xDE}, uint8_t{0}, static_cast<uint8_t>(extensionWords)}) p.push_back(b);
        for (std::size_t i = 0; i < 4 * extensionWords; ++i) p.push_back(static_cast<uint8_t>(0x11 * (i % 15 + 1)));
    }
    for (int i = 0; i < 160; ++i) p.push_back(static_cast<uint8_t>(i));
    if (padding) {
        p.insert(p.end(), padding - 1, 0);
        p.push_back(static_cast<uint8_t>(padding));
    }
    return p;
}

// The header with its extension is authenticated but not encrypted; the payload with its
// padding is encrypted (RFC 3711 section 3.1). Checked against libsrtp2 byte for byte.
TEST(RTPCrypto, AgreesWithLibSrtpOnHeaderExtensionsAndPadding) {
    Bytes key(16), salt(14);
    std::mt19937 random(std::random_device{}());
    for (auto& b : key) b = static_cast<uint8_t>(random());
    for (auto& b : salt) b = static_cast<uint8_t>(random());
    testing::LibSrtpSession theirSender(key, salt, true);
    testing::LibSrtpSession theirReceiver(key, salt, false);
    auto ourSender = RTPCrypto::create(key, salt);
    auto ourReceiver = RTPCrypto::create(key, salt);
    struct Case { uint8_t csrcs; std::size_t extensionWords; std::size_t padding; std::size_t header; };
    const Case cases[] = {{0, 1, 0, 20}, {0, 0, 4, 12}, {2, 3, 1, 36}, {0, 2, 13, 24}, {15, 255, 255, 1096}};
    uint16_t seq = 7;
    for (const Case& c : cases) {
        const Bytes plain = rtpPacketWith(seq++, 0x51525354, c.csrcs, c.extensionWords, c.padding);
        const auto theirs = theirSender.protect(plain);
        ASSERT_TRUE(theirs) << c.header;
        const auto ours = ourSender->encryptPacket(plain);
        ASSERT_TRUE(ours) << c.header;
        EXPECT_EQ(withoutRocField(*ours), *theirs) << c.header;
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<long>(c.header), ours->begin())) << c.header;
        EXPECT_EQ(ourReceiver->decryptPacket(*theirs), plain) << c.header;
        EXPECT_EQ(theirReceiver.unprotect(withoutRocField(*ours)), plain) << c.header;
    }
    // An extension longer than the packet is refused on both sides.
    Bytes tooLong = rtpPacketWith(seq, 0x51525354, 0, 1, 0);
    tooLong[15] = 200;
    EXPECT_FALSE(ourSender->encryptPacket(tooLong));
    Bytes wire = withoutRocField(*ourSender->encryptPacket(rtpPacketWith(seq, 0x51525354, 0, 1, 0)));
    wire[15] = 44;  // 12 + 4 + 176 bytes of header in a 190-byte packet with its tag
    EXPECT_FALSE(ourReceiver->decryptPacket(wire));
}

// One key serves both directions: a packet this context sent must not verify when it comes
// back, while the peer's context takes it and ours takes the peer's.
TEST(RTPCrypto, RefusesItsOwnPacketsReflectedBack) {
    auto us = RTPCrypto::create(kKey, kSalt);
    auto peer = RTPCrypto::create(kKey, kSalt);
    const Bytes sent = withoutRocField(*us->encryptPacket(rtpPacket(500, 0x0C0C0C0C, 40, 1)));
    EXPECT_FALSE(us->decryptPacket(sent));
    EXPECT_TRUE(peer->decryptPacket(sent));
    const Bytes answer = withoutRocField(*peer->encryptPacket(rtpPacket(9, 0xFEEDFACE, 40, 2)));
    EXPECT_TRUE(us->decryptPacket(answer));
    const Bytes later = withoutRocField(*us->encryptPacket(rtpPacket(40000, 0x0C0C0C0C, 40, 1)));
    EXPECT_FALSE(us->decryptPacket(later));
}

// Replay state is kept for every source while the context lives: once every source it can
// hold has sent, the first source's packets are still replays, and a further source is
// refused rather than one being forgotten.
TEST(RTPCrypto, RemembersEverySourceItTookPacketsFrom) {
    auto sender = RTPCrypto::create(kKey, kSalt);
    auto receiver = RTPCrypto::create(kKey, kSalt);
    auto wire = [&](uint16_t seq, uint32_t ssrc) { return withoutRocField(*sender->encryptPacket(rtpPacket(seq, ssrc, 20, 0))); };
    const Bytes first = wire(100, 0x1000);
    ASSERT_TRUE(receiver->decryptPacket(first));
    for (uint32_t source = 1; source < RTPCrypto::kMaxReceivedSources; ++source) {
        ASSERT_TRUE(receiver->decryptPacket(wire(100, 0x1000 + source))) << source;
    }
    EXPECT_FALSE(receiver->decryptPacket(first));
    EXPECT_FALSE(receiver->decryptPacket(wire(100, 0x2000)));
    EXPECT_TRUE(receiver->decryptPacket(wire(101, 0x1000)));
    EXPECT_FALSE(receiver->decryptPacket(first));
}

TEST(RTPCrypto, BuildingBlocksAgreeWithTheStandardConstructions) {
    // Counter-mode key stream is AES of the counter blocks: the IV, then the IV plus one, with
    // the carry running across the whole block.
    Bytes iv = hex("000102030405060708090A0B0C0DFFFF");
    const auto stream = RTPCrypto::prf(kKey, iv, 32);
    ASSERT_TRUE(stream);
    Bytes blocks = iv;
    Bytes next = hex("000102030405060708090A0B0C0E0000");
    blocks.insert(blocks.end(), next.begin(), next.end());
    EXPECT_EQ(*stream, aes128Ecb(kKey, blocks));
    // RFC 2202 test case 2 of HMAC-SHA1.
    const std::string data = "what do ya want for nothing?";
    EXPECT_EQ(RTPCrypto::computeHmac(reinterpret_cast<const uint8_t*>(data.data()), data.size(), bytesOf("Jefe")),
              hex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
    EXPECT_EQ(RTPCrypto::printDataToHexString(Bytes{0x0A, 0xFF}), "0A FF ");
    auto crypto = RTPCrypto::create(kKey, kSalt);
    const auto packetIv = crypto->composePacketIV(0x01020304, 0x0506, 0x0708090A);
    Bytes expected = crypto->sessionSaltKey();
    expected.resize(16, 0);
    const uint8_t mask[16] = {0, 0, 0, 0, 1, 2, 3, 4, 7, 8, 9, 10, 5, 6, 0, 0};
    for (int i = 0; i < 16; ++i) expected[static_cast<std::size_t>(i)] ^= mask[i];
    EXPECT_EQ(Bytes(packetIv.begin(), packetIv.end()), expected);
}

}  // namespace
}  // namespace qv
