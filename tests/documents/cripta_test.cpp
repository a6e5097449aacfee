#include "gateway/store/cripta.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvano {
namespace {

// Pair i decoded by hand with K1 = 3, K2 = 7.
struct HandPair {
    int i;
    unsigned char a, b;
    unsigned char expected;
};

const std::vector<HandPair> kHandTable = {
    // i <= 15, odd not multiple of 3: d = 40-1-34 = 5; v = 45 + 185 + 1 + 3 - 7 = 227
    {1, 40, 100, 227},
    // even: d = 4; v = 65 + 212 - 1 - 3 + 7 = 280 -> 24
    {2, 40, 100, 24},
    // odd multiple of 3: d = 3; v = 45 + 111 - 1 + 3 - 7 = 151
    {3, 40, 100, 151},
    // d = 68-1-34 = 33 -> 92; v = 65 + 3404 + 1 + 3 - 7 = 3466 -> 138
    {1, 68, 120, 138},
    // even, v negative: d = 33-2-34 = -3; v = -2 - 159 - 1 - 3 + 7 = -158 -> 98
    {2, 33, 33, 98},
    // 16..32, even: d = 80-32-17 = 31; v = 65 + 1643 - 8 - 3 + 7 = 1704 -> 168
    {16, 80, 100, 168},
    // 16..32, d = 90-40-17 = 33 -> 92; v = 0 + 4876 - 10 - 3 + 7 = 4870 -> 6
    {20, 90, 35, 6},
    // odd not multiple of 3 above 25: d = 100-58-17 = 25; v = 5 + 925 - 29 + 25 + 3 - 7 = 922 -> 154
    {29, 100, 60, 154},
    // 33 on, odd multiple of 3: d = 67-33-1 = 33 -> 92; v = 35 + 3404 - 11 + 3 - 7 = 3424 -> 96
    {33, 67, 90, 96},
    // 33 on, odd not multiple of 3: d = 70-35-1 = 34; v = 35 + 1258 - 35 + 25 + 3 - 7 = 1279 -> 255
    {35, 70, 90, 255},
};

TEST(Cripta, DecodesPairsAsComputedByHand) {
    const TO_Cripta cripta;
    for (const HandPair& p : kHandTable) {
        std::string stored(2 * static_cast<size_t>(p.i), 'A');
        stored[2 * (p.i - 1)] = static_cast<char>(p.a);
        stored[2 * (p.i - 1) + 1] = static_cast<char>(p.b);
        const std::string clear = cripta.Decripta(stored, p.i, 3, 7);
        ASSERT_EQ(clear.size(), static_cast<size_t>(p.i));
        EXPECT_EQ(static_cast<unsigned char>(clear.back()), p.expected) << "pair " << p.i;
    }
}

TEST(Cripta, SamePairDecodesDifferentlyAtEachPosition) {
    const std::string clear = TO_Cripta().Decripta("(d(d(d", 3, 3, 7);
    EXPECT_EQ(clear, std::string("\xE3\x18\x97"));  // 227, 24, 151 from the table above
}

TEST(Cripta, LengthEdgeCases) {
    const TO_Cripta cripta;
    EXPECT_EQ(cripta.Decripta("", 0, 3, 7), "");
    EXPECT_EQ(DecryptCredential(""), "");
    EXPECT_EQ(cripta.Cripta("", 3, 7), "");
    // An odd length decodes its pairs and ignores the last character.
    const std::string stored = EncryptCredential("sysdba");
    EXPECT_EQ(DecryptCredential(stored + "Z"), "sysdba");
    EXPECT_EQ(DecryptCredential("Z"), "");
    // A count beyond the pairs present decodes only those; a negative one nothing.
    EXPECT_EQ(cripta.Decripta(stored, 50, kCriptaKey1, kCriptaKey2), "sysdba");
    EXPECT_EQ(cripta.Decripta(stored, 3, kCriptaKey1, kCriptaKey2), "sys");
    EXPECT_EQ(cripta.Decripta(stored, -1, kCriptaKey1, kCriptaKey2), "");
}

TEST(Cripta, KeysShiftTheResult) {
    const TO_Cripta cripta;
    // Even positions add K2 - K1, odd ones K1 - K2.
    const std::string base = cripta.Decripta("(d(d", 2, 3, 7);
    const std::string shifted = cripta.Decripta("(d(d", 2, 1, 9);
    EXPECT_EQ(static_cast<unsigned char>(shifted[0]), static_cast<unsigned char>(base[0] - 4));
    EXPECT_EQ(static_cast<unsigned char>(shifted[1]), static_cast<unsigned char>(base[1] + 4));
}

void ExpectIniSafe(const std::string& stored) {
    for (const char c : stored) {
        EXPECT_GE(c, 0x21);
        EXPECT_LE(c, 0x7E);
        EXPECT_EQ(std::string("\"'\\=;#[]").find(c), std::string::npos) << "char " << c;
    }
}

TEST(Cripta, EveryByteAtEveryPositionRoundTrips) {
    std::mt19937 random(20240310);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int position = 1; position <= 40; ++position) {
        std::string clear(static_cast<size_t>(position), '\0');
        for (char& c : clear) c = static_cast<char>(byte(random));
        for (int value = 1; value <= 255; ++value) {
            clear[static_cast<size_t>(position - 1)] = static_cast<char>(value);
            const std::string stored = EncryptCredential(clear);
            ASSERT_EQ(stored.size(), clear.size() * 2);
            ASSERT_EQ(DecryptCredential(stored), clear) << "position " << position << " byte " << value;
            if (value % 17 == 0) ExpectIniSafe(stored);
        }
    }
}

TEST(Cripta, RandomTextsRoundTripWithEveryKeyPair) {
    const TO_Cripta cripta;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 120);
    for (int k1 = 1; k1 <= 9; ++k1) {
        for (int k2 = k1 + 1; k2 <= 9; ++k2) {
            for (int round = 0; round < 40; ++round) {
                std::string clear(static_cast<size_t>(length(random)), '\0');
                for (char& c : clear) c = static_cast<char>(byte(random));
                const std::string stored = cripta.Cripta(clear, k1, k2);
                ExpectIniSafe(stored);
                ASSERT_EQ(cripta.Decripta(stored, static_cast<int>(stored.size() / 2), k1, k2), clear)
                    << "keys " << k1 << "," << k2;
            }
        }
    }
}

}  // namespace
}  // namespace corvano
