/*
 * Turns values of the configuration store into one AppSettings, with every refusal kept beside its
 * setting rather than thrown or returned. readAppSettings walks a table of keys and hands each
 * looked-up value, nullptr when absent, to its reader, which writes only its own members. The
 * cluster and notify settings are then read from the whole store. runsThroughCmd works on the
 * finished result.
 */
#include "app/app_settings.hpp"

#include <cstdint>
#include <string>

namespace {

constexpr Interpreter k_bashInterpreter{"bash", "-c"};

struct ModeEntry {
    std::string_view value;
    Interpreter interpreter;
};

constexpr ModeEntry k_modes[] = {
    {"cmd", k_cmdInterpreter},
    {"bash", k_bashInterpreter},
};

struct SizeUnit {
    std::string_view name;
    std::uint64_t bytes;
};

// sizeOf divides by bytes, so no row may hold 0. The order of rows is free, since names are
// compared whole.
constexpr SizeUnit k_sizeUnits[] = {
    {"B", 1},
    {"KiB", std::uint64_t{1} << 10},
    {"MiB", std::uint64_t{1} << 20},
    {"GiB", std::uint64_t{1} << 30},
    {"TiB", std::uint64_t{1} << 40},
    {"KB", 1'000},
    {"MB", 1'000'000},
    {"GB", 1'000'000'000},
    {"TB", 1'000'000'000'000},
};

void readModel(const ConfigValue* model, AppSettings& settings) {
    const bool seconds = model != nullptr && model->isText() && model->text == "s";
    settings.expressionForm =
        seconds ? ExpressionParser::Form::SixField : ExpressionParser::Form::FiveField;
}

void readExecMode(const ConfigValue* mode, AppSettings& settings) {
    RunSettings& run = settings.run;
    if (mode == nullptr) {
        return;
    }
    // Stored before any check, so that an empty or refused mode can still be shown as written.
    run.execModeValue = *mode;
    if (mode->isText() && mode->text.empty()) {
        return;
    }
    // A number, truth value, list or object cannot name an interpreter: refused like an unknown
    // text.
    if (mode->isText()) {
        for (const ModeEntry& entry : k_modes) {
            if (mode->text == entry.value) {
                run.interpreter = std::optional(entry.interpreter);
                return;
            }
        }
    }
    run.interpreter = Error(std::string(k_unsupportedModeMessage));
}

Expected<std::size_t> sizeOf(const ConfigValue& value) {
    const auto refused = [&] {
        const std::string text = value.isText() ? "\"" + value.text + "\"" : std::string("value");
        return Error("invalid app.max_output " + text + ": a size such as \"64MiB\" is expected");
    };
    if (!value.isText()) {
        return refused();
    }
    const std::string_view text = value.text;
    std::size_t digits = 0;
    std::uint64_t number = 0;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // Tested before each further digit: at most 2^50 * 10 + 9 can result, which fits 64 bits,
        // so the number never wraps.
        if (number > (std::uint64_t{1} << 50)) {
            return refused();
        }
        number = number * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    }
    if (digits == 0) {
        return refused();
    }
    for (const SizeUnit& unit : k_sizeUnits) {
        // The whole rest must be the unit, case included: "64MiB" gives 64 * 1048576 = 67108864,
        // while "64", "64 MiB" and "64mib" are refused.
        if (text.substr(digits) == unit.name) {
            // Dividing the limit avoids an overflow in the product. With a 64-bit size_t,
            // 16777215TiB is the most that passes.
            if (number > static_cast<std::size_t>(-1) / unit.bytes) {
                return refused();
            }
            return static_cast<std::size_t>(number * unit.bytes);
        }
    }
    return refused();
}

void readMaxOutput(const ConfigValue* value, AppSettings& settings) {
    if (value != nullptr) {
        settings.run.maxOutput = sizeOf(*value);
        // Set for a refused value too: it tells that the key is present, not that its size is
        // valid.
        settings.run.maxOutputGiven = true;
    }
}

// The settings of one key each: a new one is a member of AppSettings and a row here.
struct SettingKey {
    std::string_view key;
    void (*read)(const ConfigValue* value, AppSettings& settings); // value nullptr: absent
};

constexpr SettingKey k_settingKeys[] = {
    {"app.model", readModel},
    {"app.exec_mode", readExecMode},
    {"app.max_output", readMaxOutput},
};

} // namespace

AppSettings readAppSettings(const ConfigStore& store) {
    AppSettings settings;
    for (const SettingKey& setting : k_settingKeys) {
        setting.read(store.lookup(setting.key), settings);
    }
    // Several keys, read together: their members constrain one another.
    settings.cluster = readClusterSettings(store);
    settings.notify = readNotifySettings(store);
    return settings;
}

bool runsThroughCmd(const RunSettings& run) {
    // A refusal must be ruled out first, as only then is there an optional to look into; an empty
    // one means execCmd, thus cmd.
    return run.interpreter && (!run.interpreter->has_value() ||
                               (*run.interpreter)->program == k_cmdInterpreter.program);
}
