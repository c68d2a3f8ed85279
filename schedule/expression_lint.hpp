// Warnings for expressions that read otherwise than their writer most likely meant: accepted ones
// such as "*-5" (read as "*") or "@every 0s" (every second), and refused ones whose reason is
// easy to miss, such as a blank before "@daily". What the parser accepts does not change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "schedule/expression_parser.hpp"

// The warnings for expression read in form, in the order of the text; none for a plain one.
std::vector<std::string> expressionWarnings(std::string_view expression,
                                            ExpressionParser::Form form);
