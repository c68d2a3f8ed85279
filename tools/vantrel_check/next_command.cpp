/*
 * Prints the next activations of a schedule expression, either one given as an argument or many
 * read from standard input. readOptions settles which of the two applies and refuses mixtures, so
 * the code after it can rely on an expression being present outside batch mode. Both ways parse
 * the expression and hand the schedule to addActivations, which lists one time per line for a
 * single expression and all times on one line for a batch entry.
 */
#include "tools/vantrel_check/next_command.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "schedule/expression_parser.hpp"
#include "time/rfc3339.hpp"
#include "tools/vantrel_check/check_output.hpp"

namespace {

constexpr std::string_view k_usage =
    "usage: vantrel-check next [--seconds] [--count N] [--from TIME] EXPRESSION\n"
    "       vantrel-check next [--seconds] [--count N] --batch   (lines TIME<TAB>EXPRESSION on "
    "stdin)\n";

// Extends the shared options so that readActivationOption can fill count and from directly. The
// texts are views into the caller's arguments, which must outlive this object.
struct NextOptions : ActivationOptions {
    ExpressionParser::Form form = ExpressionParser::Form::FiveField;
    bool batch = false;
    std::optional<std::string_view> expression;
};

int usageError(std::string_view message) {
    writeStderr("vantrel-check next: " + std::string(message) + "\n");
    writeStderr(k_usage);
    return 2;
}

// Reads the options; an error text when they do not make sense.
std::optional<std::string> readOptions(std::span<const std::string_view> arguments,
                                       NextOptions& options) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string_view> attached;
        // Splitting is limited to arguments with two dashes before the end marker, so an equals
        // sign inside an expression is left alone.
        if (!optionsEnded && argument.starts_with("--")) {
            if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
                attached = argument.substr(equals + 1);
                argument = argument.substr(0, equals);
            }
        }
        // A single dash counts as an expression, as does anything after "--". That marker is the
        // way to pass an expression that itself starts with a dash.
        if (optionsEnded || !argument.starts_with("-") || argument == "-") {
            // An unquoted expression arrives from the shell as several arguments: with 0 9 * * *
            // the 9 is already a second one and stops here.
            if (options.expression) {
                return "expected one EXPRESSION argument (quote the expression)";
            }
            options.expression = arguments[i];
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--seconds" && !attached) {
            options.form = ExpressionParser::Form::SixField;
        } else if (argument == "--batch" && !attached) {
            options.batch = true;
        } else if (std::optional<std::string> error;
                   readActivationOption(arguments, i, argument, attached, options, error)) {
            if (error) {
                return error;
            }
        } else {
            return "unknown option " + std::string(arguments[i]);
        }
    }
    // In batch mode every line brings its own time and expression, so --from and an EXPRESSION are
    // refused, while --count and --seconds apply to all lines.
    if (options.batch && (options.expression || options.from)) {
        return "--batch reads TIME and EXPRESSION from standard input";
    }
    if (!options.batch && !options.expression) {
        return "missing EXPRESSION";
    }
    return std::nullopt;
}

// Answers each input line in order with a line of output. A bad line gets an "error:" line in its
// place and reading goes on, so a caller can match answers to questions by position; the exit
// status stays 0.
int runBatch(const NextOptions& options, const Zone& local) {
    const ExpressionParser parser(options.form);
    BufferedOutput out;
    std::string line;
    bool first = true;
    while (std::getline(std::cin, line)) {
        // Notepad and PowerShell start UTF-8 text with a byte-order mark.
        if (first && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
        }
        first = false;
        // getline removes only the line feed, so text with Windows line ends would leave a
        // carriage return at the end of the expression.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The first tab separates the two parts, so later tabs belong to the expression. An empty
        // line has no tab and is answered with an error as well.
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            out.add("error: expected TIME<TAB>EXPRESSION\n");
            continue;
        }
        const Expected<Instant> from = parseRfc3339(std::string_view(line).substr(0, tab), local);
        if (!from) {
            out.add("error: " + from.error().message() + "\n");
            continue;
        }
        // A tab at the very end is allowed: substr at the length of the line gives empty text,
        // which goes to the parser like any other.
        const auto schedule = parser.parse(std::string_view(line).substr(tab + 1));
        if (!schedule) {
            out.add("error: " + schedule.error().message() + "\n");
            continue;
        }
        addActivations(out, **schedule, *from, options.count, local, "", ' ');
    }
    return 0;
}

} // namespace

std::string_view nextCommandUsage() {
    return k_usage;
}

int runNextCommand(std::span<const std::string_view> arguments, const Zone& local) {
    NextOptions options;
    if (const auto problem = readOptions(arguments, options)) {
        return usageError(*problem);
    }
    if (options.batch) {
        // Faster reading of std::cin. The call has to come before the first input from the stream,
        // as its effect is not defined by the standard afterwards.
        std::ios::sync_with_stdio(false);
        return runBatch(options, local);
    }
    const Expected<Instant> from = activationStart(options, local);
    if (!from) {
        return usageError(from.error().message());
    }
    // The expression is set here, because readOptions reports a missing one when --batch is not
    // given.
    const auto schedule = ExpressionParser(options.form).parse(*options.expression);
    if (!schedule) {
        writeStderr(schedule.error().message() + "\n");
        return 1;
    }
    BufferedOutput out;
    addActivations(out, **schedule, *from, options.count, local, "", '\n');
    return 0;
}
