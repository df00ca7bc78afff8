/*
 * Decides whether a name may be used, reduces names to skeletons that show which ones look alike,
 * and normalises keys and hashes bytes. A name is decoded strictly, composed, walked character by
 * character and then given to ICU's spoof checks word by word and as a whole; the composed text is
 * what comes back. The checks and the skeletons share one ICU checker, built at first use. Refused
 * input is returned as a value, with a reason for names, while a failure of ICU or OpenSSL itself
 * is thrown.
 */
#include "board/names.hpp"

#include <openssl/evp.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ferundo::board {
namespace {

// Goes by Unicode category, so letters and decimal digits of any script pass, while emoji, control
// characters and other punctuation fall to the default. A mark cannot come first, as it would have
// no letter to sit on.
bool allowed(UChar32 c, bool first) {
    if (c == ' ' || c == '-' || c == '_' || c == '.') return true;
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER: return true;
        // Vowel signs and accents that stay apart after composing belong to the letter before.
        case U_NON_SPACING_MARK:
        case U_COMBINING_SPACING_MARK: return !first;
        default: return false;
    }
}

// Lets unique_ptr close the checker, also when the setup below throws halfway.
struct CloseChecker {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// ICU's checks on one identifier may run on many threads at once; made once,
// never changed after.
const USpoofChecker& checker() {
    // A local static is initialised once even when several threads arrive together. If the setup
    // throws, nothing is kept and the next call tries again.
    static const std::unique_ptr<USpoofChecker, CloseChecker> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, CloseChecker> checker(uspoof_open(&status));
        // Latin with one other script, but never with the ones whose letters pass for Latin ones.
        uspoof_setRestrictionLevel(checker.get(), USPOOF_MODERATELY_RESTRICTIVE);
        uspoof_setChecks(checker.get(), USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU's spoof checker: ") + u_errorName(status));
        return checker;
    }();
    return *made;
}

}  // namespace

std::variant<std::string, BadName> checkName(std::string_view name) {
    // A name far past the limit is refused before any work on it.
    if (name.size() > MAX_NAME * 4 * 4) return BadName{"a name is at most 32 characters"};
    UErrorCode status = U_ZERO_ERROR;
    // Room for one UTF-16 unit per byte let through above, and UTF-8 never needs more than that.
    // With MAX_NAME at 32, both limits are 512.
    std::array<UChar, MAX_NAME * 4 * 4> wide{};
    int32_t wide_length = 0;
    // Strict: a byte that is no UTF-8 fails, never becomes U+FFFD.
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, name.data(),
                  static_cast<int32_t>(name.size()), &status);
    if (U_FAILURE(status)) return BadName{"a name must be UTF-8"};
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU's NFC: ") + u_errorName(status));
    // Composing comes before counting, so an "e" with a separate acute accent is one character
    // with no loose mark, and both spellings are stored alike.
    const icu::UnicodeString composed = nfc->normalize(icu::UnicodeString(wide.data(), wide_length), status);
    if (U_FAILURE(status)) return BadName{"a name must be UTF-8"};

    std::size_t count = 0;
    int marks = 0;  // in a row, on the last letter
    // Only noted in the loop and answered after it, so a forbidden character, too many marks or a
    // wrong length is reported first.
    bool invisible = false;
    // Steps by code point, not by UTF-16 unit, so a letter stored as a surrogate pair counts once
    // towards the limit.
    for (int32_t at = 0; at < composed.length(); at = composed.moveIndex32(at, 1)) {
        const UChar32 c = composed.char32At(at);
        if (!allowed(c, count == 0)) return BadName{"a name holds only letters, digits, spaces and - _ ."};
        // Fillers, variation selectors, the grapheme joiner, Mongolian selectors: letters
        // and marks by their category, but nothing one sees.
        invisible = invisible || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        // Any kind of mark adds to the row and any other character ends it. "x" with three acute
        // accents, which has no composed form, reaches 3 and is refused.
        marks = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 ? marks + 1 : 0;
        if (marks > 2) return BadName{"a name has at most two marks on one letter"};
        ++count;
    }
    if (count == 0) return BadName{"a name needs at least one character"};
    if (count > MAX_NAME) return BadName{"a name is at most 32 characters"};
    if (invisible) return BadName{"a name holds no invisible characters (fillers, variation selectors, joiners)"};
    std::string text;
    composed.toUTF8String(text);
    // front() and back() need a non-empty text, which the count check above has ensured.
    if (text.front() == ' ' || text.back() == ' ') return BadName{"a name neither starts nor ends with a space"};
    // Words in two scripts ("Игрок Dad") are fair; a word that mixes them is not.
    std::size_t start = 0;
    int32_t spoof = 0;
    // Runs one step past the last byte so that the final word is checked too: "Игрок Dad" is 14
    // bytes, giving the words 0 to 10 and 11 to 14. The separators are ASCII, so they never match
    // inside a longer UTF-8 sequence. Two in a row leave an empty word, which is skipped.
    for (std::size_t end = 0; end <= text.size(); ++end) {
        if (end < text.size() && std::string_view(" -_.").find(text[end]) == std::string_view::npos) continue;
        if (end > start) {
            spoof |=
                uspoof_checkUTF8(&checker(), text.data() + start, static_cast<int32_t>(end - start), nullptr, &status);
        }
        start = end + 1;
    }
    // The whole name is checked again for what a single word cannot show, such as digits of two
    // kinds in different words. The script bit is masked out, since two scripts are allowed across
    // words.
    spoof |= uspoof_checkUTF8(&checker(), text.data(), static_cast<int32_t>(text.size()), nullptr, &status) &
             ~USPOOF_RESTRICTION_LEVEL;
    // One test covers all the calls above, because ICU functions return at once when handed a
    // status that already failed.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU's spoof check: ") + u_errorName(status));
    if (spoof & USPOOF_RESTRICTION_LEVEL) {
        return BadName{
            "a name's word keeps to one script, or Latin and one other that cannot pass for it (no "
            "Cyrillic or Greek letter among Latin ones)"};
    }
    if (spoof & USPOOF_MIXED_NUMBERS) return BadName{"a name's digits are of one kind"};
    // ICU's invisible check also reports the same mark repeated on a letter. Unseen characters
    // were refused earlier, hence this wording.
    if (spoof & USPOOF_INVISIBLE) return BadName{"a name holds no mark twice on one letter"};
    return text;
}

namespace {

std::string skeletonOf(const std::string& text) {
    // A skeleton may be longer than its name: asked again with room enough.
    std::string skeleton(text.size() * 4 + 16, '\0');
    for (;;) {
        // Fresh on each round: with the overflow still in it, ICU would do nothing on the second
        // try.
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uspoof_getSkeletonUTF8(&checker(), 0, text.data(), static_cast<int32_t>(text.size()),
                                                      skeleton.data(), static_cast<int32_t>(skeleton.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the length it needs, so the next round has room, with one
            // byte over for the terminator.
            skeleton.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU's skeleton: ") + u_errorName(status));
        skeleton.resize(static_cast<std::size_t>(length));
        return skeleton;
    }
}

}  // namespace

// Gives one or two skeletons, the case-folded one first. The name as written is added when it
// differs, because case changes the look: a capital "I" passes for a small "l", but its folded "i"
// does not. It refuses nothing itself.
std::vector<std::string> likeness(std::string_view name) {
    const std::string written(name);
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(written);
    folded.foldCase();
    std::string lower;
    folded.toUTF8String(lower);
    std::vector<std::string> skeletons{skeletonOf(lower)};
    if (std::string as_written = skeletonOf(written); as_written != skeletons.front()) {
        skeletons.push_back(std::move(as_written));
    }
    return skeletons;
}

// Accepts exactly 32 hexadecimal digits and returns them in lower case, so the same key typed in
// either case compares equal. Anything else gives nullopt.
std::optional<std::string> checkKey(std::string_view key) {
    if (key.size() != 32) return std::nullopt;
    std::string lower;
    for (const char c : key) {
        if (c >= '0' && c <= '9')
            lower += c;
        else if (c >= 'a' && c <= 'f')
            lower += c;
        else if (c >= 'A' && c <= 'F')
            lower += static_cast<char>(c - 'A' + 'a');
        else
            return std::nullopt;
    }
    return lower;
}

// Returns 64 lower-case digits, two for each of the 32 bytes of a SHA-256; empty input has a
// digest too.
std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0xA7 becomes "a7". The digest is unsigned, so the shift yields
        // 0 to 15 and stays within HEX.
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 15];
    }
    return hex;
}

}  // namespace ferundo::board
