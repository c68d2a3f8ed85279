// Which form of schedule expression a configuration asks for, decided from app.model.
#pragma once

#include "config/config_value.hpp"
#include "schedule/expression_parser.hpp"

// The six-field form when model (the value of app.model, nullptr when absent) is a text that is
// exactly "s"; the five-field form for every other text, any other kind of value and absence.
ExpressionParser::Form chooseExpressionForm(const ConfigValue* model);
