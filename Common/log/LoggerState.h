// One logger of the service: identity, settings and the state of the file it writes.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "LogFileHandler.h"

namespace quillet {
namespace logbook {

// Queued changes of a logger's settings, carried in a record's type.
enum : int32_t {
    CHANGE_ENABLE = 1,
    CHANGE_NAME = 2,
    CHANGE_PATH = 3,
    CHANGE_LEVEL = 4,
    CHANGE_FILELINE = 5,
    CHANGE_DISPLAY = 6,
    CHANGE_OUTFILE = 7,
    CHANGE_LIMITSIZE = 8,
    CHANGE_MONTHDIR = 9,
    CHANGE_RESERVE = 10,
};

struct LoggerState {
    std::string key;
    std::string name;
    std::string path = "./log/";
    // Read by producing threads without a lock.
    std::atomic<int32_t> level{1};
    bool display = true;
    bool outfile = true;
    bool monthdir = false;
    uint32_t limitsize = 100;  // MiB
    std::atomic<bool> enable{false};
    std::atomic<bool> fileline{true};
    int64_t reserve = 0;  // seconds; 0 keeps every file

    // The file, used by the writer thread only.
    int64_t fileOpenTime = 0;
    int64_t dayStart = 0;
    uint32_t fileIndex = 0;
    uint32_t fileBytes = 0;
    LogFileHandler file;
    std::list<std::pair<int64_t, std::string>> history;  // (time opened, full path), oldest first
};

}  // namespace logbook
}  // namespace quillet
