// The parsed configuration file, read by dotted key. Filled once by initConfig, then read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task_record.hpp"
#include "config/config_value.hpp"

class Zone;

class ConfigStore {
  public:
    // Replaces the tree; initConfig fills its store so.
    void setTree(ConfigValue tree);

    // The value under a dotted key such as "app.model", letter case ignored; nullptr when absent
    // or null. Never modifies the store, so concurrent readers need no lock.
    const ConfigValue* lookup(std::string_view key) const;

    // The task entries of "app.crontab_cmd", one per list item in list order (an item that is not
    // an object gives an entry with both fields empty and its position in NotObjectAt); a value
    // that is not a list gives none.
    std::vector<CrontabCmdList> loadTaskEntries() const;

    // The same entries moved out of the tree into a compact form, for the one pass of
    // registration: the tree's list, many times larger, is released. The entries can then be
    // taken from several threads at once.
    class TaskEntries {
      public:
        std::size_t size() const { return m_entries.size(); }
        // The entry at index (below size), as loadTaskEntries gives it.
        CrontabCmdList at(std::size_t index) const;

      private:
        friend class ConfigStore;
        struct Packed {
            std::uint32_t cmdEnd;     // in m_text, after the previous entry's crontab
            std::uint32_t crontabEnd; // in m_text, after cmd
            std::uint32_t extra;      // 1 + index into m_extras, or 0
        };
        struct Extra {
            std::optional<EntryValue> timeout;
            std::optional<EntryValue> overlap;
            ControlEscape cmdControl;
            std::optional<EntryValue> name;
            std::optional<EntryValue> missed;
            std::optional<EntryValue> missedWithin;
            bool nameTaken = false;
            std::optional<EntryValue> ping;
            std::size_t notObjectAt = 0;
        };
        std::string m_text;
        std::vector<Packed> m_entries;
        std::vector<Extra> m_extras;
    };
    TaskEntries takeTaskEntries();

  private:
    ConfigValue m_tree;
};

// The store of config.json, or of the first other candidate, in the working directory (see
// searchDirectory, whose warning reads the time in zone). No file, or one that is not a JSON
// object, is a fatal stop: a refused file's fixed message, then its reason on the next line (see
// loadConfigFile).
ConfigStore initConfig(const Zone& zone);
