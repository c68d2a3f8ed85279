// A fresh directory under the system's temporary directory, removed with everything in it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Gives a test its own place on disk: the constructor names and creates the directory, writeFile
// and makeDirectory fill it, and the destructor deletes the whole tree. Files in it should be
// closed before the object goes, since Windows may refuse to delete open ones.
class TempDirectory {
  public:
    TempDirectory() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // The counter keeps directories apart that one process makes within the same clock tick;
        // being atomic, it also serves several threads.
        m_path = std::filesystem::temp_directory_path() /
                 ("vantrel-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_path);
    }
    ~TempDirectory() {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which would end the
        // program from a destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // UTF-8, with the platform's separators.
    std::string text() const {
        const std::u8string text = m_path.u8string();
        return std::string(text.begin(), text.end());
    }
    // Forward slashes, as the log file patterns use them on every platform.
    std::string generic() const { return m_path.generic_string(); }

    std::filesystem::path writeFile(std::string_view name, std::string_view content) const {
        const std::filesystem::path file = m_path / name;
        // Binary mode keeps line ends as given on Windows.
        std::ofstream out(file, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }
    void makeDirectory(std::string_view name) const {
        std::filesystem::create_directories(m_path / name);
    }

  private:
    std::filesystem::path m_path;
};
