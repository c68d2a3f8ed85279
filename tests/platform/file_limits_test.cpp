/*
 * Runs the file reading helpers, their error kinds and the instance lock against real files. Each
 * test works in a directory of its own from scratchPath, so the tests do not depend on each
 * other's files. Failures come back as values, which the tests check by message or by isNotFound.
 * In the lock test the block scope matters, because leaving it is what releases the lock.
 */
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;

// The clock's tick count in the name keeps a run away from directories left by earlier ones. The
// directory exists on return; create_directories throws if it cannot make it.
fs::path scratchPath(const char* what) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path path =
        fs::temp_directory_path() / ("vantrel-" + std::string(what) + "-" + std::to_string(stamp));
    fs::create_directories(path);
    return path;
}

TEST(ReadRegularFile, ReadsSmallRegularFilesAndRefusesTheRest) {
    const fs::path dir = scratchPath("read-limit");
    const auto make = [&](const char* name, std::size_t size) {
        // The stream is a temporary, closed at the end of this statement, so the file has its full
        // size before anything reads it.
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'z');
        return (dir / name).string();
    };
    struct Case {
        std::string path;
        bool read;         // read whole
        const char* error; // when refused: the message, nullptr for the system's own
    };
    // The limit is inclusive: 4096 bytes are read whole and 4097 are refused. Building the table
    // also creates the files, before the loop starts.
    const Case cases[] = {
        {make("empty", 0), true, nullptr},
        {make("at_limit", 4096), true, nullptr},
        {make("over_limit", 4097), false, "larger than 4096 bytes"},
        {dir.string(), false, nullptr},
        {(dir / "missing").string(), false, nullptr},
    };
    for (const Case& c : cases) {
        const auto content = readRegularFile(c.path, 4096);
        ASSERT_EQ(content.ok(), c.read) << c.path;
        if (c.read) {
            EXPECT_EQ(content->size(), fs::file_size(c.path));
        } else if (c.error != nullptr) {
            EXPECT_EQ(content.error().message(), c.error);
        }
    }
    // A device never ends: it is refused before anything is read.
    if (fs::exists("/dev/zero")) {
        const auto zero = readRegularFile("/dev/zero", 4096);
        ASSERT_FALSE(zero.ok());
        // The exact message tells this refusal apart from the one for size.
        EXPECT_EQ(zero.error().message(), "not a regular file");
    }
    fs::remove_all(dir);
}

// The system's code becomes the error's kind where the error is made: a name that does not exist
// is not-found, any other failure is not.
TEST(FileErrors, SayWhetherTheNameIsMissing) {
    const fs::path dir = scratchPath("error-kind");
    std::ofstream(dir / "present") << "x";
    const std::string missing = (dir / "missing").string();
    const std::string inMissing = (dir / "missing" / "x.log").string();
    const std::string present = (dir / "present").string();
    // Reduces each result type to the same optional, so that one table can hold them all. nullopt
    // means the attempt succeeded, which the loop below treats as a test failure.
    const auto failure = [](const auto& result) -> std::optional<Error> {
        if (result) {
            return std::nullopt;
        }
        return result.error();
    };
    struct Case {
        const char* what;
        std::function<std::optional<Error>()> attempt;
        bool notFound;
    };
    // The lambdas hold references to the local paths and run later, in the loop, while those are
    // still alive. A missing parent directory must count as not found just like a missing name.
    // The file present holds one byte, so a limit of 0 refuses it although its name exists.
    const Case cases[] = {
        {"read a missing file", [&] { return failure(readWholeFile(missing)); }, true},
        {"read in a missing directory", [&] { return failure(readWholeFile(inMissing)); }, true},
        {"read a directory", [&] { return failure(readWholeFile(dir.string())); }, false},
        {"read a missing regular file", [&] { return failure(readRegularFile(missing, 10)); },
         true},
        {"read a file over the limit", [&] { return failure(readRegularFile(present, 0)); }, false},
        {"stat a missing name", [&] { return failure(statFollowing(missing)); }, true},
        {"append in a missing directory", [&] { return failure(openForAppend(inMissing)); }, true},
        {"create a name that exists", [&] { return failure(createExclusive(present)); }, false},
    };
    for (const Case& c : cases) {
        const std::optional<Error> error = c.attempt();
        ASSERT_TRUE(error.has_value()) << c.what;
        EXPECT_EQ(error->isNotFound(), c.notFound) << c.what << ": " << error->message();
    }
    fs::remove_all(dir);
}

TEST(InstanceLock, TheSecondTakerSeesTheHolderUntilTheLockGoes) {
    const fs::path dir = scratchPath("instance-lock");
    const std::string path = (dir / "vantrel.lock").string();
    {
        auto first = InstanceLock::tryTake(path);
        ASSERT_TRUE(first.ok()) << first.error().message();
        ASSERT_TRUE(first->held());
        // Another open file of the same process counts as another taker.
        auto second = InstanceLock::tryTake(path);
        // A lock that is already taken is not an error: the call succeeds, held() is false, and
        // holder() gives the number that the lock file contains.
        ASSERT_TRUE(second.ok()) << second.error().message();
        EXPECT_FALSE(second->held());
        EXPECT_GT(second->holder(), 0);
        std::ifstream content(path);
        long written = 0;
        content >> written;
        EXPECT_EQ(written, second->holder());
    }
    // Both objects of the block are destroyed by now, so the same path can be taken again at once.
    auto again = InstanceLock::tryTake(path);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->held());
    // The directory no was never made, so the lock file cannot be opened; this is a real error,
    // unlike a taken lock.
    const auto missingDirectory = InstanceLock::tryTake((dir / "no" / "vantrel.lock").string());
    ASSERT_FALSE(missingDirectory.ok());
    EXPECT_TRUE(missingDirectory.error().message().starts_with("lock "))
        << missingDirectory.error().message();
}

} // namespace
