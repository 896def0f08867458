// The peer: spdlog's asynchronous logger (default queue of 8192, one worker, blocking when
// full) writing to a file, with a pattern that carries what our line header does.
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "LogPeers.h"
#include "LogScenarios.h"

namespace bench {

namespace {

struct SpdlogPeer {
    const char* name = "spdlog";
    std::shared_ptr<spdlog::logger> logger;
    int files = 0;

    bool begin(const std::string& folder)
    {
        try {
            open(folder);
            return true;
        } catch (const spdlog::spdlog_ex&) {
            return false;
        }
    }

    void open(const std::string& folder)
    {
        const std::string loggerName = "bench" + std::to_string(files++);
        logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>(loggerName, folder + "spdlog.log", true);
        logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%t] %l %v %s:%#");
        logger->set_level(spdlog::level::debug);
    }

    void moveTo(const std::string& folder)
    {
        spdlog::drop(logger->name());
        logger.reset();
        open(folder);
    }

    void line(uint64_t i)
    {
        logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::debug,
                    BENCH_BRACE_FORMAT, kUserName, DesktopOf(i));
    }

    void refused(uint64_t i)
    {
        logger->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, spdlog::level::trace,
                    BENCH_BRACE_FORMAT, kUserName, DesktopOf(i));
    }

    void drain()
    {
        while (spdlog::thread_pool()->queue_size() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        logger->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }

    // Shutting down drains the queue, joins the worker and closes the file.
    bool finish()
    {
        logger.reset();
        spdlog::shutdown();
        return true;
    }
};

}  // namespace

int RunSpdlogLog()
{
    SpdlogPeer peer;
    return RunLogScenarios(peer);
}

}  // namespace bench
