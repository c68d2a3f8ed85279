/*
 * Answers dotted-key lookups on the configuration tree and turns its task list into entries.
 * initConfig loads the file, stops the program on failure and otherwise hands the tree to a store.
 * Both ways of getting the entries find the list through lookup, convert its items with
 * taskEntryFrom and mark repeated names in list order. takeTaskEntries also empties the list in
 * the tree, so entries asked for afterwards come back empty, and pointers obtained earlier into
 * the list's items no longer hold.
 */
#include "config/config_store.hpp"

#include <algorithm>
#include <charconv>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/lowercase.hpp"
#include "config/config_file.hpp"
#include "platform/fatal.hpp"

namespace {

// Compares names byte for byte, so the caller must pass the name in the folded form the tree
// holds. The result points into the tree and lasts only as long as that part of it is left alone.
const ConfigValue* findMember(const ConfigValue& object, const std::string& name) {
    for (const ConfigMember& member : object.object) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

// Tries the longest dotted join of the leading parts first, so that a member named "app.model"
// is preferred to the member "model" of the object "app".
const ConfigValue* searchObject(const ConfigValue& object, std::span<const std::string> parts) {
    // For the parts app and model, n = 2 tries the member "app.model"; n = 1 then tries "app" and
    // searches it for the remaining part, model.
    for (std::size_t n = parts.size(); n >= 1; --n) {
        std::string joined = parts[0];
        for (std::size_t i = 1; i < n; ++i) {
            joined.push_back('.');
            joined.append(parts[i]);
        }
        const ConfigValue* member = findMember(object, lowercaseUtf8(joined));
        if (member == nullptr) {
            continue;
        }
        // A null under the full join counts as absent and ends the search at this level: with
        // "app.model" null, a "model" inside the object "app" is not tried.
        if (n == parts.size()) {
            return member->isNull() ? nullptr : member;
        }
        // A member that is no object, or an object without the rest of the key, does not end the
        // search; the next shorter join is tried.
        if (member->isObject()) {
            if (const ConfigValue* found = searchObject(*member, parts.subspan(n))) {
                return found;
            }
        }
    }
    return nullptr;
}

// Folds ASCII letters only. The sizes are compared first because std::equal is given no end for b
// and would read past a shorter one.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

void appendJsonForm(std::string& out, const ConfigValue& value);

void appendJsonText(std::string& out, std::string_view text) {
    constexpr char k_hex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte of 0x80 or more would be negative, pass as a control
        // character and index k_hex out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            out += "\\u00";
            out.push_back(k_hex[byte >> 4]);
            out.push_back(k_hex[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// The value as compact JSON, numbers in their shortest form that reads back the same.
void appendJsonForm(std::string& out, const ConfigValue& value) {
    using Kind = ConfigValue::Kind;
    switch (value.kind) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Bool:
        out += value.boolean ? "true" : "false";
        return;
    case Kind::Number: {
        // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308,
        // so the buffer suffices. to_chars writes no terminator, hence the append up to
        // written.ptr. It may choose an exponent: 100000 becomes 1e+05.
        char digits[32];
        const auto written = std::to_chars(digits, digits + sizeof digits, value.number);
        out.append(digits, written.ptr);
        return;
    }
    case Kind::Text:
        appendJsonText(out, value.text);
        return;
    case Kind::List:
        out.push_back('[');
        for (std::size_t i = 0; i < value.list.size(); ++i) {
            out += i == 0 ? "" : ",";
            appendJsonForm(out, value.list[i]);
        }
        out.push_back(']');
        return;
    case Kind::Object:
        out.push_back('{');
        for (std::size_t i = 0; i < value.object.size(); ++i) {
            out += i == 0 ? "" : ",";
            appendJsonText(out, value.object[i].name);
            out.push_back(':');
            appendJsonForm(out, value.object[i].value);
        }
        out.push_back('}');
        return;
    }
}

// Numbers, lists and objects keep the default kind of EntryValue and carry their JSON form as
// text, so the number 30 gives the text 30. The field table below filters out null before calling
// this.
EntryValue entryValueFrom(const ConfigValue& value) {
    EntryValue entry;
    if (value.isText()) {
        entry.kind = EntryValue::Kind::Text;
        entry.text = value.text;
    } else if (value.kind == ConfigValue::Kind::Bool) {
        entry.kind = EntryValue::Kind::Bool;
        entry.text = value.boolean ? "true" : "false";
    } else {
        appendJsonForm(entry.text, value);
    }
    return entry;
}

// The entry of the list item at position (from 1).
CrontabCmdList taskEntryFrom(const ConfigValue& item, std::size_t position) {
    CrontabCmdList entry;
    if (!item.isObject()) {
        // Positions count from 1, which leaves 0 to mean that the item was an object;
        // takeTaskEntries relies on that.
        entry.NotObjectAt = position;
        return entry;
    }
    // Cmd and Crontab take texts only; the run controls take any value but null, so that a value
    // of the wrong kind is refused at registration rather than ignored.
    struct Field {
        std::string_view name;
        void (*apply)(CrontabCmdList& entry, const ConfigValue& value);
    };
    // A new field needs a row here and also a place in TaskEntries::Extra, in the condition and
    // initializer of takeTaskEntries, and in TaskEntries::at; otherwise the compact form loses it.
    static constexpr Field k_fields[] = {
        {"Cmd",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (v.isText()) {
                 // The text and its escape record are replaced together, so CmdControl describes
                 // the spelling of Cmd that won.
                 e.Cmd = v.text;
                 e.CmdControl = v.controlEscape;
             }
         }},
        {"Crontab",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (v.isText()) {
                 e.Crontab = v.text;
             }
         }},
        {"Timeout",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (!v.isNull()) {
                 e.Timeout = entryValueFrom(v);
             }
         }},
        {"Overlap",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (!v.isNull()) {
                 e.Overlap = entryValueFrom(v);
             }
         }},
        {"Name",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (!v.isNull()) {
                 e.Name = entryValueFrom(v);
             }
         }},
        {"Missed",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (!v.isNull()) {
                 e.Missed = entryValueFrom(v);
             }
         }},
        {"Missed_within",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (!v.isNull()) {
                 e.MissedWithin = entryValueFrom(v);
             }
         }},
        {"Ping",
         [](CrontabCmdList& e, const ConfigValue& v) {
             if (!v.isNull()) {
                 e.Ping = entryValueFrom(v);
             }
         }},
    };
    // Names inside list items are not folded, so one item may spell a field several ways; they
    // are applied in byte order of their names, which makes the outcome independent of the file's
    // member order.
    std::vector<const ConfigMember*> matching;
    for (const ConfigMember& member : item.object) {
        for (const Field& field : k_fields) {
            if (equalsIgnoringAsciiCase(member.name, field.name)) {
                matching.push_back(&member);
            }
        }
    }
    // Upper case sorts before lower case, so "CMD", "Cmd" and "cmd" are applied in that order and
    // the last usable value wins. A null, or a non-text for Cmd and Crontab, leaves the earlier
    // value standing. Member names are unique, so an unstable sort is enough.
    std::sort(matching.begin(), matching.end(),
              [](const ConfigMember* a, const ConfigMember* b) { return a->name < b->name; });
    for (const ConfigMember* member : matching) {
        for (const Field& field : k_fields) {
            if (equalsIgnoringAsciiCase(member->name, field.name)) {
                field.apply(entry, member->value);
            }
        }
    }
    return entry;
}

// Marks an entry whose name text an earlier entry of the list already has.
class NamesSeen {
  public:
    // insert reports false when the text is already in the set, so the first holder stays unmarked
    // and later ones are marked. Names are compared exactly, letter case included; a missing or
    // non-text name is passed over.
    void mark(CrontabCmdList& entry) {
        if (entry.Name && entry.Name->kind == EntryValue::Kind::Text) {
            entry.NameTaken = !m_names.insert(entry.Name->text).second;
        }
    }

  private:
    std::unordered_set<std::string> m_names;
};

} // namespace

// Pointers that lookup returned from the previous tree must not be used after this.
void ConfigStore::setTree(ConfigValue tree) {
    m_tree = std::move(tree);
}

const ConfigValue* ConfigStore::lookup(std::string_view key) const {
    // A store that was never filled holds a Null value and ends here.
    if (!m_tree.isObject()) {
        return nullptr;
    }
    const std::string lowered = lowercaseUtf8(key);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits at each dot: "app.crontab_cmd" gives app and crontab_cmd. Even an empty key gives one
    // empty part, which searchObject needs because it reads parts[0].
    for (;;) {
        const std::size_t dot = lowered.find('.', start);
        parts.push_back(
            lowered.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return searchObject(m_tree, parts);
}

std::vector<CrontabCmdList> ConfigStore::loadTaskEntries() const {
    std::vector<CrontabCmdList> entries;
    const ConfigValue* list = lookup("app.crontab_cmd");
    if (list == nullptr || !list->isList()) {
        return entries;
    }
    entries.reserve(list->list.size());
    NamesSeen names;
    for (const ConfigValue& item : list->list) {
        // The size before the push, plus one, is the item's position in the list.
        entries.push_back(taskEntryFrom(item, entries.size() + 1));
        names.mark(entries.back());
    }
    return entries;
}

ConfigStore::TaskEntries ConfigStore::takeTaskEntries() {
    TaskEntries entries;
    // The store owns the tree it was given; lookup only hands it out read-only.
    auto* list = const_cast<ConfigValue*>(lookup("app.crontab_cmd"));
    if (list == nullptr || !list->isList()) {
        return entries;
    }
    entries.m_entries.reserve(list->list.size());
    NamesSeen names;
    for (ConfigValue& item : list->list) {
        CrontabCmdList entry = taskEntryFrom(item, entries.m_entries.size() + 1);
        names.mark(entry);
        // The entry holds its own copies by now, so the item's contents are dropped at once
        // instead of keeping the whole tree beside the growing compact form.
        item = ConfigValue();
        // Texts are joined without separators and found again by their ends. A first entry with
        // Cmd "ls" and the nine-character Crontab "* * * * *" gets cmdEnd 2 and crontabEnd 11; a
        // following Cmd "pwd" occupies 11 to 14.
        entries.m_text += entry.Cmd;
        // For a tree from loadConfigFile 32 bits are enough: the file has at most 64 MiB, and
        // decoding JSON escapes does not lengthen its text.
        const auto cmdEnd = static_cast<std::uint32_t>(entries.m_text.size());
        entries.m_text += entry.Crontab;
        std::uint32_t extra = 0;
        // Entries with just a command and an expression store no Extra. NameTaken needs no test of
        // its own, since it is set only when Name is present.
        if (entry.Timeout || entry.Overlap || entry.CmdControl.known() || entry.Name ||
            entry.Missed || entry.MissedWithin || entry.Ping || entry.NotObjectAt != 0) {
            // The values are matched to Extra's members by position. Several share one type, so a
            // changed order would still compile and mix up the fields.
            entries.m_extras.push_back({std::move(entry.Timeout), std::move(entry.Overlap),
                                        entry.CmdControl, std::move(entry.Name),
                                        std::move(entry.Missed), std::move(entry.MissedWithin),
                                        entry.NameTaken, std::move(entry.Ping), entry.NotObjectAt});
            // Taken after the push, the size is the new element's index plus one, which keeps 0
            // free for entries without extras.
            extra = static_cast<std::uint32_t>(entries.m_extras.size());
        }
        entries.m_entries.push_back(
            {cmdEnd, static_cast<std::uint32_t>(entries.m_text.size()), extra});
    }
    // Swapping with a temporary frees the vector's storage, which clear would keep. The node stays
    // in the tree as an empty list.
    std::vector<ConfigValue>().swap(list->list);
    entries.m_text.shrink_to_fit();
    return entries;
}

// The previous entry's crontabEnd is where this one starts, so any index can be read without
// walking the others. The index is not checked and must be below size(). Texts and extras are
// copied, not moved, which leaves the packed data unchanged for other threads.
CrontabCmdList ConfigStore::TaskEntries::at(std::size_t index) const {
    const std::uint32_t start = index == 0 ? 0 : m_entries[index - 1].crontabEnd;
    const Packed& packed = m_entries[index];
    CrontabCmdList entry;
    entry.Cmd = m_text.substr(start, packed.cmdEnd - start);
    entry.Crontab = m_text.substr(packed.cmdEnd, packed.crontabEnd - packed.cmdEnd);
    if (packed.extra != 0) {
        const Extra& extra = m_extras[packed.extra - 1];
        entry.Timeout = extra.timeout;
        entry.Overlap = extra.overlap;
        entry.CmdControl = extra.cmdControl;
        entry.Name = extra.name;
        entry.Missed = extra.missed;
        entry.MissedWithin = extra.missedWithin;
        entry.NameTaken = extra.nameTaken;
        entry.Ping = extra.ping;
        entry.NotObjectAt = extra.notObjectAt;
    }
    return entry;
}

ConfigStore initConfig(const Zone& zone) {
    // The fixed message first; the reason on the next line says why, in service.log too.
    Expected<ConfigFile> file = loadConfigFile(searchDirectory(zone));
    if (!file) {
        // The lines below read the value inside file, so they depend on this call not returning.
        fatalStop(file.error().message());
    }
    ConfigStore store;
    store.setTree(std::move(file->tree));
    return store;
}
