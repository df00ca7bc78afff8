// The letter-then-place rule on layouts given as places' characters, whole
// (as SDL has the desktop's) or known a key at a time (as the page learns it).
#include <gtest/gtest.h>

#include <map>

#include "race/key_places.hpp"

namespace ferundo {
namespace {

constexpr int place(char letter) { return A_PLACE + (letter - 'a'); }

// The places' characters given; places not given are unknown.
int letterPlace(int letter, const std::map<int, int>& layout) {
    return keyPlace(
        letter, place(static_cast<char>(letter)),
        [&](int at) {
            const auto key = layout.find(at);
            return key == layout.end() ? 0 : key->second;
        },
        [&](int key) {
            for (const auto& [at, there] : layout) {
                if (there == key) return at;
            }
            return NO_PLACE;
        });
}

std::map<int, int> qwerty() {
    std::map<int, int> layout;
    for (char c = 'a'; c <= 'z'; ++c) layout[place(c)] = c;
    return layout;
}

TEST(KeyPlaces, ALetterIsWhereTheLayoutPutsItElseWhereQwertyHasIt) {
    std::map<int, int> azerty = qwerty();
    azerty[place('q')] = 'a';
    azerty[place('a')] = 'q';
    std::map<int, int> russian;
    for (char c = 'a'; c <= 'z'; ++c) russian[place(c)] = 0x430 + (c - 'a');
    EXPECT_EQ(letterPlace('a', qwerty()), place('a'));
    EXPECT_EQ(letterPlace('a', azerty), place('q'));
    EXPECT_EQ(letterPlace('d', azerty), place('d'));
    EXPECT_EQ(letterPlace('a', russian), place('a'));
    EXPECT_EQ(letterPlace('a', {}), place('a'));  // nothing known yet
    // Known a key at a time: AZERTY's Q on QWERTY's A is no A.
    EXPECT_EQ(letterPlace('a', {{place('a'), 'q'}}), NO_PLACE);
    EXPECT_EQ(letterPlace('a', {{place('a'), 'q'}, {place('q'), 'a'}}), place('q'));
    EXPECT_EQ(letterPlace('d', {{place('d'), 0x432}}), place('d'));
}

}  // namespace
}  // namespace ferundo
