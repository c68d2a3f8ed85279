// Turns schedule expression texts into Schedules, in the five-field or six-field form.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "schedule/schedule.hpp"

// The prefixes that name an expression's time zone, and the descriptor of a fixed interval.
inline constexpr std::string_view k_zonePrefixes[] = {"TZ=", "CRON_TZ="};
inline constexpr std::string_view k_everyPrefix = "@every ";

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
