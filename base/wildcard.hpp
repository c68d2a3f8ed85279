// Matching a name against a shell-style pattern in which '*' is the only special character.
#pragma once

#include <string_view>

// Whether name matches pattern, where '*' stands for any run of characters (none included) and
// every other character for itself.
bool matchWildcard(std::string_view pattern, std::string_view name);
