/*
 * Maps the configured model text to a parser form, with five fields as the default.
 */
#include "app/expression_form.hpp"

ExpressionParser::Form chooseExpressionForm(const ConfigValue* model) {
    const bool seconds = model != nullptr && model->isText() && model->text == "s";
    return seconds ? ExpressionParser::Form::SixField : ExpressionParser::Form::FiveField;
}
