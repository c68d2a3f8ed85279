// Configuration text from arbitrary bytes: reading must not crash; an accepted tree must survive
// being written out and read again, key folding must leave unique names and be idempotent, and
// the task entries must follow the list under "app.crontab_cmd".
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/config_store.hpp"
#include "config/json_reader.hpp"
#include "config/key_folding.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

// Writes text as a JSON string. Only quotes, backslashes and bytes below 0x20 are escaped;
// everything else is copied raw, so the output is valid UTF-8 only if text is.
void appendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // controls below; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out.append(escape);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Serialises a tree as compact JSON by recursion, keeping the order of elements and members so
// that equal can compare the reread tree by position. On the way it checks that each text and
// member name the parser produced is valid UTF-8.
void write(std::string& out, const ConfigValue& value) {
    switch (value.kind) {
    case ConfigValue::Kind::Null:
        out.append("null");
        break;
    case ConfigValue::Kind::Bool:
        out.append(value.boolean ? "true" : "false");
        break;
    case ConfigValue::Kind::Number: {
        char digits[32];
        // Seventeen significant digits identify a double exactly, so the reread number can be
        // compared with ==. For example, 0.1 is written as 0.10000000000000001.
        std::snprintf(digits, sizeof digits, "%.17g", value.number);
        out.append(digits);
        break;
    }
    case ConfigValue::Kind::Text:
        FUZZ_REQUIRE(fuzz::isValidUtf8(value.text));
        appendQuoted(out, value.text);
        break;
    case ConfigValue::Kind::List:
        out.push_back('[');
        for (std::size_t i = 0; i < value.list.size(); ++i) {
            out.append(i == 0 ? "" : ",");
            write(out, value.list[i]);
        }
        out.push_back(']');
        break;
    case ConfigValue::Kind::Object:
        out.push_back('{');
        for (std::size_t i = 0; i < value.object.size(); ++i) {
            FUZZ_REQUIRE(fuzz::isValidUtf8(value.object[i].name));
            out.append(i == 0 ? "" : ",");
            appendQuoted(out, value.object[i].name);
            out.push_back(':');
            write(out, value.object[i].value);
        }
        out.push_back('}');
        break;
    }
}

// Deep comparison in which order counts: objects with the same members in another order are
// unequal. Sizes are compared before the loops, which index both sides with the same i.
bool equal(const ConfigValue& a, const ConfigValue& b) {
    if (a.kind != b.kind) {
        return false;
    }
    switch (a.kind) {
    case ConfigValue::Kind::Null:
        return true;
    case ConfigValue::Kind::Bool:
        return a.boolean == b.boolean;
    case ConfigValue::Kind::Number:
        return a.number == b.number;
    case ConfigValue::Kind::Text:
        return a.text == b.text;
    case ConfigValue::Kind::List:
        if (a.list.size() != b.list.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.list.size(); ++i) {
            if (!equal(a.list[i], b.list[i])) {
                return false;
            }
        }
        return true;
    case ConfigValue::Kind::Object:
        if (a.object.size() != b.object.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.object.size(); ++i) {
            if (a.object[i].name != b.object[i].name ||
                !equal(a.object[i].value, b.object[i].value)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// Names unique in every object reachable through objects alone (the folded ones).
void checkUniqueNames(const ConfigValue& value) {
    // Compares each pair of names once. Lists are not entered, so objects inside a list may repeat
    // a name without failing here.
    for (std::size_t i = 0; i < value.object.size(); ++i) {
        for (std::size_t j = i + 1; j < value.object.size(); ++j) {
            FUZZ_REQUIRE(value.object[i].name != value.object[j].name);
        }
        checkUniqueNames(value.object[i].value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto parsed = parseJson(text);
    if (!parsed) {
        // Rejected input is a normal outcome, but it has to come with a message.
        FUZZ_REQUIRE(!parsed.error().message().empty());
        return 0;
    }
    ConfigValue tree = std::move(parsed.value());

    // The round trip runs before folding, so it tests the names as they were parsed.
    std::string written;
    write(written, tree);
    auto reread = parseJson(written);
    // The test of reread comes first, so value() is not called on a failed parse.
    FUZZ_REQUIRE(reread && equal(reread.value(), tree));

    foldKeys(tree);
    checkUniqueNames(tree);
    // Folding a copy a second time must change nothing; tree keeps the result of the first pass
    // for the comparison and for the store.
    ConfigValue again = tree;
    foldKeys(again);
    FUZZ_REQUIRE(equal(again, tree));

    ConfigStore store;
    store.setTree(tree);
    const std::vector<CrontabCmdList> entries = store.loadTaskEntries();
    const ConfigValue* list = store.lookup("app.crontab_cmd");
    // One entry is expected for each list element, whatever its kind; a missing value or one that
    // is not a list must give no entries.
    FUZZ_REQUIRE(entries.size() == (list != nullptr && list->isList() ? list->list.size() : 0));
    // The fixed keys include upper case, an empty key and a lone dot. For each of them lookup may
    // return null or a value, but not a pointer to a JSON null.
    for (const char* key : {"app.model", "app.exec_mode", "APP.MODEL", "app", "", "."}) {
        const ConfigValue* found = store.lookup(key);
        FUZZ_REQUIRE(found == nullptr || !found->isNull());
    }
    // A plain top-level name finds its own member, in any ASCII letter case.
    if (tree.isObject()) {
        for (const ConfigMember& member : tree.object) {
            // Names with a dot are left out because lookup also takes dotted paths such as
            // "app.crontab_cmd"; null members are left out because the loop above requires that
            // lookup does not return them.
            if (member.name.find('.') != std::string::npos || member.value.isNull()) {
                continue;
            }
            std::string upper = member.name;
            for (char& c : upper) {
                // Only a to z change, so a member "näme" is looked up as "NäME" and the bytes of
                // the ä stay as they are.
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            const ConfigValue* found = store.lookup(upper);
            FUZZ_REQUIRE(found != nullptr && equal(*found, member.value));
        }
    }
    return 0;
}
