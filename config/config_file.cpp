#include "config/config_file.hpp"

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "config/json_reader.hpp"
#include "config/key_folding.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"

Expected<std::string> findConfigFile(std::string_view directory) {
    for (std::string_view name : k_configCandidates) {
        std::string path = joinPath(directory, name);
        const Expected<FileStatus> status = fileStatus(path);
        if (status && !status->isDirectory) {
            return path;
        }
    }
    return Error(std::string(k_noConfigFileMessage));
}

Expected<ConfigValue> parseConfigText(std::string_view text) {
    Expected<ConfigValue> parsed = parseJson(text);
    if (!parsed) {
        return parsed.error();
    }
    ConfigValue tree = std::move(parsed).value();
    if (tree.isNull()) {
        tree.kind = ConfigValue::Kind::Object;
    }
    if (!tree.isObject()) {
        return Error("the configuration is not a JSON object");
    }
    foldKeys(tree);
    return tree;
}

Expected<ConfigFile> loadConfigFile(std::string_view directory) {
    Expected<std::string> path = findConfigFile(directory);
    if (!path) {
        return path.error();
    }
    // No size limit applies; a file larger than the memory is one that cannot be read, and the
    // tree takes several times the size of the text.
    std::optional<ConfigValue> tree;
    try {
        const Expected<std::string> content = readWholeFile(*path);
        if (content) {
            Expected<ConfigValue> parsed = parseConfigText(*content);
            if (parsed) {
                tree.emplace(std::move(parsed).value());
            }
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    if (!tree) {
        return Error(std::string(k_readConfigErrorMessage));
    }
    return ConfigFile{std::move(path).value(), std::move(*tree)};
}

std::string searchDirectory() {
    Expected<std::string> current = currentDirectory();
    if (current) {
        return std::move(current).value();
    }
    // The bare names still name the files in the working directory.
    writeStdout(absolutePathWarning(current.error(), systemNow().seconds, *localZone()));
    return std::string();
}

std::string absolutePathWarning(const Error& error, std::int64_t utcSeconds, const Zone& zone) {
    const CivilTime time = civilInZone(zone, utcSeconds);
    std::string prefix = "ERROR ";
    appendCivilTime(prefix, time, '/');
    prefix.push_back(' ');
    return prefix + "Couldn't discover absolute path\n" + prefix + error.message() + "\n";
}
