#include "config/json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace {

// Objects with more members than this get a name index, so that a file with a huge object is
// still read in linear time.
constexpr std::size_t k_indexThreshold = 16;

constexpr char32_t k_replacement = U'\uFFFD';

// An object or list whose closing bracket has not been read yet.
struct OpenContainer {
    ConfigValue value;
    std::string pendingName; // object: the member whose value is being read
    std::unordered_map<std::string, std::size_t> index; // object: name to position, once large
};

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The value of the single-character escapes; 0 for characters that are not one.
char simpleEscape(char c) {
    struct Escape {
        char written;
        char meant;
    };
    static constexpr Escape k_escapes[] = {
        {'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
        {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
    };
    for (const Escape& escape : k_escapes) {
        if (escape.written == c) {
            return escape.meant;
        }
    }
    return 0;
}

class Parser {
  public:
    explicit Parser(std::string_view text) : m_text(text), m_places(text) {}

    Expected<ConfigValue> run();

  private:
    // Each step returns false after setting m_error: what, then the place (of the byte at, by
    // default the current one), then advice when there is any.
    bool fail(std::string_view what);
    bool fail(std::string_view what, std::size_t at, std::string_view advice);
    void skipWhiteSpace();
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }

    // Reads one value; a container is only opened (pushed), scalars are complete in out.
    // completed tells which of the two happened.
    bool readValueStart(ConfigValue& out, bool& completed);
    bool openContainer(ConfigValue::Kind kind);
    bool readMemberName();
    // control, when given, gets the place of the first escape that gives a control character.
    bool readString(std::string& out, ControlEscape* control);
    bool readUnicodeEscape(std::string& out, ControlEscape* control);
    void noteControl(ControlEscape* control, char letter);
    bool readHex4(std::size_t at, char32_t& unit) const;
    bool readNumber(double& out);
    bool readLiteral(std::string_view word);
    void attach(OpenContainer& container, ConfigValue value);

    std::string_view m_text;
    std::size_t m_pos = 0;
    PlaceCounter m_places;
    std::vector<OpenContainer> m_open;
    std::optional<Error> m_error;
};

bool Parser::fail(std::string_view what) {
    return fail(what, m_pos, {});
}

bool Parser::fail(std::string_view what, std::size_t at, std::string_view advice) {
    if (!m_error) {
        std::string message(what);
        message += " at ";
        message += placeText(m_places.at(at));
        if (!advice.empty()) {
            message += ": ";
            message += advice;
        }
        m_error = Error(std::move(message));
    }
    return false;
}

void Parser::skipWhiteSpace() {
    while (!atEnd() && isWhiteSpace(peek())) {
        ++m_pos;
    }
}

Expected<ConfigValue> Parser::run() {
    skipWhiteSpace();
    for (;;) {
        // A value starts here.
        ConfigValue value;
        bool completed = false;
        if (!readValueStart(value, completed)) {
            return *m_error;
        }
        if (!completed) {
            continue;
        }
        // Hand finished values up until one needs a following value.
        for (;;) {
            if (m_open.empty()) {
                skipWhiteSpace();
                if (!atEnd()) {
                    fail("text after the value");
                    return *m_error;
                }
                return value;
            }
            OpenContainer& top = m_open.back();
            attach(top, std::move(value));
            skipWhiteSpace();
            if (atEnd()) {
                fail("unexpected end of input");
                return *m_error;
            }
            const bool isList = top.value.kind == ConfigValue::Kind::List;
            const char close = isList ? ']' : '}';
            if (peek() == ',') {
                ++m_pos;
                skipWhiteSpace();
                if (!isList && !readMemberName()) {
                    return *m_error;
                }
                break;
            }
            if (peek() != close) {
                fail(isList ? "expected ',' or ']'" : "expected ',' or '}'");
                return *m_error;
            }
            ++m_pos;
            value = std::move(top.value);
            m_open.pop_back();
        }
    }
}

bool Parser::readValueStart(ConfigValue& out, bool& completed) {
    if (atEnd()) {
        return fail("unexpected end of input");
    }
    completed = true;
    switch (peek()) {
    case '{':
    case '[': {
        const bool isList = peek() == '[';
        if (!openContainer(isList ? ConfigValue::Kind::List : ConfigValue::Kind::Object)) {
            return false;
        }
        skipWhiteSpace();
        if (!atEnd() && peek() == (isList ? ']' : '}')) {
            ++m_pos;
            out = std::move(m_open.back().value);
            m_open.pop_back();
            return true;
        }
        completed = false;
        return isList || readMemberName();
    }
    case '"':
        out.kind = ConfigValue::Kind::Text;
        return readString(out.text, &out.controlEscape);
    case 't':
        out.kind = ConfigValue::Kind::Bool;
        out.boolean = true;
        return readLiteral("true");
    case 'f':
        out.kind = ConfigValue::Kind::Bool;
        return readLiteral("false");
    case 'n':
        return readLiteral("null");
    default:
        if (peek() == '-' || isDigit(peek())) {
            out.kind = ConfigValue::Kind::Number;
            return readNumber(out.number);
        }
        return fail("unexpected character");
    }
}

bool Parser::openContainer(ConfigValue::Kind kind) {
    if (m_open.size() >= k_maxJsonDepth) {
        return fail("nesting too deep");
    }
    ++m_pos;
    m_open.emplace_back();
    m_open.back().value.kind = kind;
    return true;
}

// Reads «"name" :» in an object, leaving m_pos at the member's value.
bool Parser::readMemberName() {
    if (atEnd() || peek() != '"') {
        return fail("expected a member name");
    }
    std::string& name = m_open.back().pendingName;
    name.clear();
    if (!readString(name, nullptr)) {
        return false;
    }
    skipWhiteSpace();
    if (atEnd() || peek() != ':') {
        return fail("expected ':'");
    }
    ++m_pos;
    skipWhiteSpace();
    return true;
}

void Parser::attach(OpenContainer& container, ConfigValue value) {
    ConfigValue& target = container.value;
    if (target.kind == ConfigValue::Kind::List) {
        target.list.push_back(std::move(value));
        return;
    }
    std::vector<ConfigMember>& members = target.object;
    std::string& name = container.pendingName;
    if (members.size() < k_indexThreshold) {
        for (ConfigMember& member : members) {
            if (member.name == name) {
                member.value = std::move(value);
                return;
            }
        }
    } else {
        if (container.index.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                container.index.emplace(members[i].name, i);
            }
        }
        const auto [where, inserted] = container.index.emplace(name, members.size());
        if (!inserted) {
            members[where->second].value = std::move(value);
            return;
        }
    }
    members.push_back(ConfigMember{std::move(name), std::move(value)});
}

// At the letter after the backslash of an escape.
void Parser::noteControl(ControlEscape* control, char letter) {
    if (control != nullptr && !control->known()) {
        control->place = m_places.at(m_pos - 1);
        control->letter = letter;
    }
}

bool Parser::readString(std::string& out, ControlEscape* control) {
    ++m_pos; // opening quote
    for (;;) {
        const std::size_t runStart = m_pos;
        while (!atEnd()) {
            const auto byte = static_cast<unsigned char>(peek());
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') {
                break;
            }
            ++m_pos;
        }
        out.append(m_text, runStart, m_pos - runStart);
        if (atEnd()) {
            return fail("unterminated string");
        }
        const auto byte = static_cast<unsigned char>(peek());
        if (byte == '"') {
            ++m_pos;
            return true;
        }
        if (byte < 0x20) {
            return fail("control character in string");
        }
        if (byte >= 0x80) {
            // Invalid bytes cost only themselves: the rest of the text stays readable.
            const DecodedCodePoint decoded = decodeUtf8(m_text, m_pos);
            if (decoded.valid) {
                out.append(m_text, m_pos, decoded.length);
            } else {
                appendUtf8(out, k_replacement);
            }
            m_pos += decoded.length;
            continue;
        }
        // Backslash.
        ++m_pos;
        if (atEnd()) {
            return fail("unterminated string");
        }
        if (peek() == 'u') {
            if (!readUnicodeEscape(out, control)) {
                return false;
            }
            continue;
        }
        const char meant = simpleEscape(peek());
        if (meant == 0) {
            // Mostly a Windows path written with single backslashes.
            const DecodedCodePoint written = decodeUtf8(m_text, m_pos);
            std::string what = "invalid escape \\";
            if (written.valid && written.codePoint >= 0x20) {
                appendUtf8(what, written.codePoint);
            }
            return fail(what, m_pos - 1, "write a backslash as \\\\");
        }
        if (static_cast<unsigned char>(meant) < 0x20) {
            noteControl(control, peek());
        }
        out.push_back(meant);
        ++m_pos;
    }
}

bool Parser::readHex4(std::size_t at, char32_t& unit) const {
    if (m_text.size() - at < 4) {
        return false;
    }
    unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hexValue(m_text[at + i]);
        if (digit < 0) {
            return false;
        }
        unit = (unit << 4) | static_cast<char32_t>(digit);
    }
    return true;
}

// At the 'u' of «\uXXXX»; a high surrogate takes a following «\uXXXX» low surrogate with it.
bool Parser::readUnicodeEscape(std::string& out, ControlEscape* control) {
    char32_t unit = 0;
    if (!readHex4(m_pos + 1, unit)) {
        return fail("invalid \\u escape");
    }
    if (unit < 0x20) {
        noteControl(control, 'u');
    }
    m_pos += 5;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low) {
        appendUtf8(out, k_replacement);
        return true;
    }
    if (!high) {
        appendUtf8(out, unit);
        return true;
    }
    char32_t next = 0;
    if (m_text.size() - m_pos >= 2 && m_text[m_pos] == '\\' && m_text[m_pos + 1] == 'u' &&
        readHex4(m_pos + 2, next) && next >= 0xDC00 && next <= 0xDFFF) {
        m_pos += 6;
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        return true;
    }
    // Unpaired: whatever follows is read on its own.
    appendUtf8(out, k_replacement);
    return true;
}

bool Parser::readNumber(double& out) {
    const std::size_t start = m_pos;
    const bool negative = peek() == '-';
    if (negative) {
        ++m_pos;
    }
    if (atEnd() || !isDigit(peek())) {
        return fail("invalid number");
    }
    // Decimal magnitude of the value: tells an overflow from an underflow below.
    std::int64_t magnitude = 0;
    bool seenNonZero = false;
    if (peek() == '0') {
        ++m_pos;
    } else {
        while (!atEnd() && isDigit(peek())) {
            ++magnitude;
            ++m_pos;
        }
        seenNonZero = true;
    }
    if (!atEnd() && peek() == '.') {
        ++m_pos;
        if (atEnd() || !isDigit(peek())) {
            return fail("invalid number");
        }
        while (!atEnd() && isDigit(peek())) {
            if (!seenNonZero) {
                if (peek() == '0') {
                    --magnitude;
                } else {
                    seenNonZero = true;
                }
            }
            ++m_pos;
        }
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
        ++m_pos;
        bool negativeExponent = false;
        if (!atEnd() && (peek() == '+' || peek() == '-')) {
            negativeExponent = peek() == '-';
            ++m_pos;
        }
        if (atEnd() || !isDigit(peek())) {
            return fail("invalid number");
        }
        std::int64_t exponent = 0;
        while (!atEnd() && isDigit(peek())) {
            if (exponent < 1'000'000'000) {
                exponent = exponent * 10 + (peek() - '0');
            }
            ++m_pos;
        }
        magnitude += negativeExponent ? -exponent : exponent;
    }
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_pos;
    const auto [end, ec] = std::from_chars(first, last, out);
    if (ec == std::errc::result_out_of_range && magnitude <= 0) {
        // Too small for a double: it is zero for every practical purpose.
        out = negative ? -0.0 : 0.0;
        return true;
    }
    if (ec == std::errc::result_out_of_range) {
        return fail("number out of range", start, {});
    }
    if (ec != std::errc() || end != last) {
        return fail("invalid number");
    }
    return true;
}

bool Parser::readLiteral(std::string_view word) {
    if (m_text.substr(m_pos, word.size()) != word) {
        return fail("unexpected character");
    }
    m_pos += word.size();
    return true;
}

} // namespace

Expected<ConfigValue> parseJson(std::string_view text) {
    // A tree takes several times the size of its text: a huge file may not fit in memory, which
    // is the file's fault and must not end the program other than through its own error path.
    try {
        return Parser(text).run();
    } catch (const std::bad_alloc&) {
        return Error("invalid JSON: not enough memory to hold the value");
    } catch (const std::length_error&) {
        return Error("invalid JSON: a text or list is too long");
    }
}
