#include "config/config_file.hpp"

#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/text_place.hpp"
#include "base/utf8.hpp"
#include "config/json_reader.hpp"
#include "config/key_folding.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "platform/path.hpp"
#include "time/civil_time.hpp"
#include "time/zone.hpp"

Expected<std::string> findConfigFile(std::string_view directory) {
    for (std::string_view name : k_configCandidates) {
        std::string path = joinPath(directory, name);
        const Expected<FsStatus> status = statFollowing(path);
        if (status && !status->isDirectory) {
            return path;
        }
    }
    return Error::notFound(std::string(k_noConfigFileMessage));
}

namespace {

// Notepad and PowerShell write these; the reader would only see an unexpected character or
// replace what it cannot read.
std::optional<Error> encodingProblem(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return Error("byte-order mark at the start; save the file as UTF-8 without BOM");
    }
    // JSON text holds no NUL byte, and UTF-16 puts one beside every ASCII character.
    const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                       (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0'));
    if (utf16) {
        return Error("the file is UTF-16; save it as UTF-8");
    }
    // Saved in the ANSI code page (GBK on a Chinese Windows), its Chinese would be read as
    // replacement characters and run as such.
    if (const std::size_t bad = firstInvalidUtf8(text); bad != std::string_view::npos) {
        return Error("the file is not UTF-8 (" + placeText(placeIn(text, bad)) +
                     "); save it as UTF-8");
    }
    return std::nullopt;
}

// The file found in directory and its tree, or the reason it cannot be loaded (the not-found error
// of findConfigFile when there is none).
Expected<ConfigFile> loadWithReason(std::string_view directory) {
    Expected<std::string> path = findConfigFile(directory);
    if (!path) {
        return path.error();
    }
    // A FIFO or a device would hold start-up for ever, and the tree takes several times the size
    // of the text: only a regular file of bounded size is read.
    try {
        const Expected<std::string> content = readRegularFile(*path, k_maxConfigBytes);
        if (!content) {
            return Error(*path + ": " + content.error().message());
        }
        Expected<ConfigValue> parsed = parseConfigText(*content);
        if (!parsed) {
            return Error(*path + ": " + parsed.error().message());
        }
        return ConfigFile{std::move(path).value(), std::move(parsed).value()};
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return Error(*path + ": not enough memory to read it");
}

} // namespace

Expected<ConfigValue> parseConfigText(std::string_view text) {
    if (std::optional<Error> problem = encodingProblem(text)) {
        return *problem;
    }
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

// A file that was found but refused gives the fixed message, then its reason.
Expected<ConfigFile> loadConfigFile(std::string_view directory) {
    Expected<ConfigFile> file = loadWithReason(directory);
    if (file || file.error().isNotFound()) {
        return file;
    }
    return Error(std::string(k_readConfigErrorMessage) + "\n" + file.error().message());
}

std::string searchDirectory(const Zone& zone) {
    Expected<std::string> current = currentDirectory();
    if (current) {
        return std::move(current).value();
    }
    // The bare names still name the files in the working directory.
    writeStdout(absolutePathWarning(current.error(), systemNow().seconds, zone));
    return std::string();
}

std::string absolutePathWarning(const Error& error, std::int64_t utcSeconds, const Zone& zone) {
    const CivilTime time = civilInZone(zone, utcSeconds);
    std::string prefix = "ERROR ";
    appendCivilTime(prefix, time, '/');
    prefix.push_back(' ');
    return prefix + "Couldn't discover absolute path\n" + prefix + error.message() + "\n";
}
