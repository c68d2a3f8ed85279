#include "config/key_folding.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/lowercase.hpp"

namespace {

// Larger objects get a name index so that folding stays linear.
constexpr std::size_t k_indexThreshold = 16;

} // namespace

void foldKeys(ConfigValue& value) {
    if (!value.isObject()) {
        return;
    }
    std::vector<ConfigMember> folded;
    folded.reserve(value.object.size());
    std::unordered_map<std::string, std::size_t> index;
    const bool indexed = value.object.size() > k_indexThreshold;
    const auto find = [&](const std::string& name) -> std::size_t {
        if (indexed) {
            const auto where = index.find(name);
            return where == index.end() ? folded.size() : where->second;
        }
        for (std::size_t i = 0; i < folded.size(); ++i) {
            if (folded[i].name == name) {
                return i;
            }
        }
        return folded.size();
    };
    for (ConfigMember& member : value.object) {
        // Recursion depth is bounded by the reader's nesting limit.
        foldKeys(member.value);
        std::string lowered = lowercaseUtf8(member.name);
        const bool wasLower = lowered == member.name;
        const std::size_t at = find(lowered);
        if (at == folded.size()) {
            if (indexed) {
                index.emplace(lowered, at);
            }
            folded.push_back(ConfigMember{std::move(lowered), std::move(member.value)});
        } else if (!wasLower) {
            // Renaming replaces whatever already had the lower-case name. A name that is already
            // lower case never meets its own spelling twice (names are unique), so when it finds
            // its name taken, the other spelling's value stays.
            folded[at].value = std::move(member.value);
        }
    }
    value.object = std::move(folded);
}
