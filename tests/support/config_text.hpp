// A ConfigStore holding a configuration written as JSON text, as initConfig would hold it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "config/config_file.hpp"
#include "config/config_store.hpp"

// The store of json; an empty one, and a test failure, when json does not parse.
inline ConfigStore storeOf(std::string_view json) {
    Expected<ConfigValue> tree = parseConfigText(json);
    EXPECT_TRUE(tree) << json;
    ConfigStore store;
    store.setTree(tree ? std::move(*tree) : ConfigValue{});
    return store;
}
