// Our logging service through the macro every subsystem uses, logger 0 at LOG_DEBUG, as the
// system writes; the console display is off, as there is no console behind LogonUI.
#include <windows.h>

#include "LogPeers.h"
#include "LogScenarios.h"
#include "logbook"

namespace bench {

namespace {

using quillet::logbook::ILogbookManager;

struct QuorlinPeer {
    const char* name = "quorlin";

    bool begin(const std::string& folder)
    {
        ILogbookManager* service = ILogbookManager::instance();
        service->setLoggerPath(0, folder.c_str());
        service->setLoggerDisplay(0, false);
        service->setLoggerLevel(0, quillet::logbook::LOG_DEBUG);
        return service->start();
    }

    void moveTo(const std::string& folder)
    {
        ILogbookManager::instance()->setLoggerPath(0, folder.c_str());
    }

    void line(uint64_t i)
    {
        LOG_FORMAT(0, LOG_DEBUG, BENCH_PRINTF_FORMAT, kUserName, DesktopOf(i));
    }

    void refused(uint64_t i)
    {
        LOG_FORMAT(0, LOG_TRACE, BENCH_PRINTF_FORMAT, kUserName, DesktopOf(i));
    }

    // Until the writer has handled every queued line and had a pass to flush it.
    void drain()
    {
        ILogbookManager* service = ILogbookManager::instance();
        while (service->totalWrittenRecords() < service->totalQueuedRecords())
            Sleep(10);
        Sleep(120);
    }

    // stop returns once the writer has written, flushed and closed everything queued.
    bool finish() { return ILogbookManager::instance()->stop(); }
};

}  // namespace

int RunQuorlinLog()
{
    QuorlinPeer peer;
    return RunLogScenarios(peer);
}

}  // namespace bench
