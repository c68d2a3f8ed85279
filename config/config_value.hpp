// One JSON value of the configuration tree.
#pragma once

#include <string>
#include <vector>

struct ConfigMember;

struct ConfigValue {
    enum class Kind { Null, Bool, Number, Text, List, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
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
