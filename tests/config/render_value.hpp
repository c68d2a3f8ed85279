// Compact text form of a ConfigValue for comparing trees in tests: JSON-like, members in stored
// order, numbers in their shortest round-trip form, texts quoted but not escaped.
#pragma once

#include <charconv>
#include <string>

#include "config/config_value.hpp"

inline std::string renderValue(const ConfigValue& value) {
    switch (value.kind) {
    case ConfigValue::Kind::Null:
        return "null";
    case ConfigValue::Kind::Bool:
        return value.boolean ? "true" : "false";
    case ConfigValue::Kind::Number: {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.number);
        return std::string(buffer, result.ptr);
    }
    case ConfigValue::Kind::Text:
        return "\"" + value.text + "\"";
    case ConfigValue::Kind::List: {
        std::string out = "[";
        for (const ConfigValue& item : value.list) {
            out += (out.size() > 1 ? "," : "") + renderValue(item);
        }
        return out + "]";
    }
    case ConfigValue::Kind::Object: {
        std::string out = "{";
        for (const ConfigMember& member : value.object) {
            out +=
                (out.size() > 1 ? ",\"" : "\"") + member.name + "\":" + renderValue(member.value);
        }
        return out + "}";
    }
    }
    return "?";
}
