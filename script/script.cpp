/*
 * Reads replay scripts. ScriptReader cuts the text into lines, drops comments and blank lines and
 * gives the rest to parseLine, which takes tokens from a LineReader and fills a Script::Line.
 * parseScript keeps these lines; countFrames only adds up their frames. The readers hold views, so
 * the text has to outlive them. A wrong line ends the reading with a ScriptError that carries its
 * number.
 */
#include "script/script.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

namespace ferundo {

namespace {

// 2^62 leaves headroom in 64 bits: a total within it plus one more count within it is at most
// 2^63, so ScriptReader::next can add first and compare afterwards without wrapping.
constexpr std::uint64_t MAX_FRAMES = std::uint64_t{1} << 62;

// Taking \r as space is what makes CRLF read as LF; \n is absent because lines are already cut at
// it.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A token as it may be shown in a message: short, and printable whatever the input held.
std::string shown(std::string_view token) {
    std::string out;
    for (const char c : token.substr(0, 32)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7f) ? c : '?';
    }
    return token.size() > 32 ? "'" + out + "...'" : "'" + out + "'";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole token has to be the number: 12x, +5 and values that do not fit T give nothing.
template <typename T>
std::optional<T> integer(std::string_view token) {
    T value{};
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc{} || end != token.data() + token.size()) return std::nullopt;
    return value;
}

// Sets no bound on size, so that after a click 0, -3 or a number too large for int is refused as a
// button, not as an unknown token.
bool looksNumeric(std::string_view token) {
    if (!token.empty() && token.front() == '-') token.remove_prefix(1);
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A cursor over one line's tokens. A copy has its own position, so parseLine can look ahead with
// one and drop it.
class LineReader {
public:
    LineReader(std::string_view text, std::size_t number) : text_(text), number_(number) {}

    std::optional<std::string_view> next() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
        if (pos_ == text_.size()) return std::nullopt;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    Coord coordinate(std::string_view after) {
        const auto token = next();
        if (!token) fail("'" + std::string(after) + "' needs two integers");
        const auto value = integer<int>(*token);
        if (!value) fail(shown(*token) + " is not an integer in range (after '" + std::string(after) + "')");
        return *value;
    }

    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(number_, message); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_;
};

// Parses a line that holds at least one token.
Script::Line parseLine(std::string_view text, std::size_t number) {
    Script::Line line;
    LineReader reader(text, number);
    // The token is used untested below: ScriptReader::next passes only bodies that hold something
    // other than space.
    std::optional<std::string_view> token = reader.next();
    // A lone * is no count and ends as an unknown token. A count alone is a line too: 3* is three
    // frames without input.
    if (token->size() > 1 && token->back() == '*') {
        const auto count = integer<std::uint64_t>(token->substr(0, token->size() - 1));
        if (!count) reader.fail("repeat count " + shown(*token) + " is not a whole number");
        if (*count < 1) reader.fail("repeat count must be at least 1");
        if (*count > MAX_FRAMES) reader.fail("repeat count " + shown(*token) + " is too large");
        line.repeat = *count;
        token = reader.next();
    }
    for (; token; token = reader.next()) {
        const std::string_view t = *token;
        if (equalsIgnoringCase(t, "a")) {
            line.keys.a = true;
        } else if (equalsIgnoringCase(t, "d")) {
            line.keys.d = true;
        } else if (equalsIgnoringCase(t, "space")) {
            line.keys.space = true;
        } else if (t == "move") {
            const Coord x = reader.coordinate(t);
            line.actions.push_back({Script::Action::Kind::move, {x, reader.coordinate(t)}});
        } else if (t == "click") {
            const Coord x = reader.coordinate(t);
            Script::Action click{Script::Action::Kind::click, {x, reader.coordinate(t)}};
            // An integer after the position can only be the button: no other token is one.
            LineReader lookahead = reader;
            // The copy reads on; reader follows only if the token is a number. In click 5 6 A the
            // A stays for the loop, in click 5 6 2 the 2 becomes the button.
            if (const auto maybe = lookahead.next(); maybe && looksNumeric(*maybe)) {
                const auto button = integer<int>(*maybe);
                if (!button || *button < 1 || *button > 5) reader.fail("button " + shown(*maybe) + " is not 1 to 5");
                click.button = *button;
                reader = lookahead;
            }
            line.actions.push_back(click);
        } else if (t == "wheel") {
            line.actions.push_back({Script::Action::Kind::wheel});
        } else if (t == "quit") {
            line.actions.push_back({Script::Action::Kind::quit});
        } else if (t == "idle" || t == "-") {
            // nothing happens this frame
        } else if (t.size() > 1 && t.back() == '*') {
            reader.fail("a repeat prefix such as " + shown(t) + " must start the line");
        } else {
            reader.fail("unknown token " + shown(t));
        }
    }
    return line;
}

}  // namespace

bool Script::Line::quits() const {
    return std::any_of(actions.begin(), actions.end(), [](const Action& a) { return a.kind == Action::Kind::quit; });
}

std::uint64_t Script::frames() const {
    std::uint64_t total = 0;
    for (const Line& line : lines) {
        // 3* idle followed by 5* quit makes 4 frames: the quit's repeats do not run.
        if (line.quits()) return total + 1;
        total += line.repeat;
    }
    return total;
}

ScriptReader::ScriptReader(std::string_view text) : rest_(text) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (rest_.substr(0, BOM.size()) == BOM) rest_.remove_prefix(BOM.size());
}

std::optional<Script::Line> ScriptReader::next() {
    while (!rest_.empty()) {
        // Skipped lines count too, so errors name the line as an editor shows it.
        ++number_;
        // Without a newline the rest is the last line.
        const std::size_t end = std::min(rest_.find('\n'), rest_.size());
        std::string_view body = rest_.substr(0, end);
        rest_.remove_prefix(std::min(end + 1, rest_.size()));
        body = body.substr(0, body.find('#'));
        // Also true of an empty body, so blank and comment-only lines make no frame.
        if (std::all_of(body.begin(), body.end(), isSpace)) continue;
        Script::Line line = parseLine(body, number_);
        total_ += line.repeat;
        if (total_ > MAX_FRAMES) throw ScriptError(number_, "the script is too long");
        return line;
    }
    return std::nullopt;
}

Script parseScript(std::string_view text) {
    Script script;
    // Newlines plus one is the most lines there can be, so the vector does not grow while reading.
    script.lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    ScriptReader reader(text);
    while (std::optional<Script::Line> line = reader.next()) script.lines.push_back(std::move(*line));
    return script;
}

std::uint64_t countFrames(std::string_view text) {
    ScriptReader reader(text);
    std::uint64_t total = 0;
    while (const std::optional<Script::Line> line = reader.next()) {
        if (line->quits()) {
            ++total;
            while (reader.next()) {
            }  // the lines after a quit must still read
            return total;
        }
        total += line->repeat;
    }
    return total;
}

}  // namespace ferundo
