#include "config/config_store.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "base/lowercase.hpp"
#include "config/config_file.hpp"
#include "platform/fatal.hpp"

namespace {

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
        if (n == parts.size()) {
            return member->isNull() ? nullptr : member;
        }
        if (member->isObject()) {
            if (const ConfigValue* found = searchObject(*member, parts.subspan(n))) {
                return found;
            }
        }
    }
    return nullptr;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

CrontabCmdList taskEntryFrom(const ConfigValue& item) {
    CrontabCmdList entry;
    if (!item.isObject()) {
        return entry;
    }
    struct Field {
        std::string_view name;
        std::string CrontabCmdList::*target;
    };
    static constexpr Field k_fields[] = {
        {"Cmd", &CrontabCmdList::Cmd},
        {"Crontab", &CrontabCmdList::Crontab},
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
    std::sort(matching.begin(), matching.end(),
              [](const ConfigMember* a, const ConfigMember* b) { return a->name < b->name; });
    for (const ConfigMember* member : matching) {
        if (!member->value.isText()) {
            continue;
        }
        for (const Field& field : k_fields) {
            if (equalsIgnoringAsciiCase(member->name, field.name)) {
                entry.*field.target = member->value.text;
            }
        }
    }
    return entry;
}

} // namespace

void ConfigStore::setTree(ConfigValue tree) {
    m_tree = std::move(tree);
}

const ConfigValue* ConfigStore::lookup(std::string_view key) const {
    if (!m_tree.isObject()) {
        return nullptr;
    }
    const std::string lowered = lowercaseUtf8(key);
    std::vector<std::string> parts;
    std::size_t start = 0;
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
    for (const ConfigValue& item : list->list) {
        entries.push_back(taskEntryFrom(item));
    }
    return entries;
}

ConfigStore& configStore() {
    static ConfigStore store;
    return store;
}

void initConfig() {
    Expected<ConfigFile> file = loadConfigFile(searchDirectory());
    if (!file) {
        fatalStop(file.error().message());
    }
    configStore().setTree(std::move(file->tree));
}
