// Turns schedule expression texts into Schedules, in the five-field or six-field form.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "schedule/schedule.hpp"

class ExpressionParser {
  public:
    enum class Form { FiveField, SixField };

    explicit ExpressionParser(Form form) : m_form(form) {}

    Form form() const { return m_form; }

    // Parses one expression; fails with the expression language's message. Thread-safe, no state.
    Expected<std::unique_ptr<const Schedule>> parse(std::string_view expression) const;

  private:
    Form m_form;
};
