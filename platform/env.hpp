// Environment variables, as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the variable, or nullopt when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);
