#include "platform/file.hpp"
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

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
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'z');
        return (dir / name).string();
    };
    struct Case {
        std::string path;
        bool read;         // read whole
        const char* error; // when refused: the message, nullptr for the system's own
    };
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
        EXPECT_EQ(zero.error().message(), "not a regular file");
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
        ASSERT_TRUE(second.ok()) << second.error().message();
        EXPECT_FALSE(second->held());
        EXPECT_GT(second->holder(), 0);
        std::ifstream content(path);
        long written = 0;
        content >> written;
        EXPECT_EQ(written, second->holder());
    }
    auto again = InstanceLock::tryTake(path);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again->held());
    const auto missingDirectory = InstanceLock::tryTake((dir / "no" / "vantrel.lock").string());
    ASSERT_FALSE(missingDirectory.ok());
    EXPECT_TRUE(missingDirectory.error().message().starts_with("lock "))
        << missingDirectory.error().message();
}

} // namespace
