// One JSON value of the configuration tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_place.hpp"

struct ConfigMember;

struct ConfigValue {
    // One byte, so that controlEscape fits where the padding before number was.
    enum class Kind : std::uint8_t { Null, Bool, Number, Text, List, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    ControlEscape controlEscape; // Text: the first escape that gave a control character
    double number = 0;
    std::string text;
    std::vector<ConfigValue> list;
    std::vector<ConfigMember> object; // member names unique, in order of first appearance

    bool isText() const { return kind == Kind::Text; }
    bool isObject() const { return kind == Kind::Object; }
    bool isList() const { return kind == Kind::List; }
    bool isNull() const { return kind == Kind::Null; }
};

struct ConfigMember {
    std::string name;
    ConfigValue value;
};
