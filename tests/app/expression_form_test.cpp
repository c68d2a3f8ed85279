/*
 * Checks that chooseExpressionForm picks the six-field form for the exact text "s" alone: a
 * missing value, a number, an empty text and near misses in case, blanks or length all give the
 * five-field form.
 */
#include "app/expression_form.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

ConfigValue text(const char* value) {
    ConfigValue result;
    result.kind = ConfigValue::Kind::Text;
    result.text = value;
    return result;
}

ConfigValue number(double value) {
    ConfigValue result;
    result.kind = ConfigValue::Kind::Number;
    result.number = value;
    return result;
}

TEST(ExpressionForm, OnlyTheExactTextSelectsSeconds) {
    using Form = ExpressionParser::Form;
    struct Case {
        std::optional<ConfigValue> model;
        Form expected;
    };
    const Case cases[] = {
        {std::nullopt, Form::FiveField}, {text("s"), Form::SixField},
        {text("S"), Form::FiveField},    {text(" s"), Form::FiveField},
        {text("s "), Form::FiveField},   {text("seconds"), Form::FiveField},
        {text(""), Form::FiveField},     {number(1), Form::FiveField},
    };
    for (const Case& c : cases) {
        // An absent model is passed as a null pointer; otherwise the pointer refers into the case
        // itself, which outlives the call.
        const ConfigValue* model = c.model ? &*c.model : nullptr;
        EXPECT_EQ(chooseExpressionForm(model), c.expected) << (model ? model->text : "absent");
    }
}

} // namespace
