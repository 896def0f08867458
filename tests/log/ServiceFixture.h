// A service of the test's own, writing logger 0 quietly into the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "LogTestSupport.h"
#include "LogerManager.h"

namespace logtest {

inline std::string TestTag()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name();
}

// Configures logger 0 of a service (stopped) to write at trace level into a folder, silently.
inline void WriteQuietlyInto(quillet::logbook::ILogbookManager& service, const std::string& folder)
{
    service.setLoggerPath(0, folder.c_str());
    service.setLoggerDisplay(0, false);
    service.setLoggerLevel(0, quillet::logbook::LOG_TRACE);
}

class ServiceTest : public testing::Test {
protected:
    ServiceTest() : folder(TestTag()) { WriteQuietlyInto(service, folder.path()); }
    ~ServiceTest() override { service.stop(); }

    // Everything the service wrote, once it has stopped.
    std::string Written()
    {
        service.stop();
        return AllText(folder.path());
    }

    TestFolder folder;
    quillet::logbook::LogerManager service;
};

}  // namespace logtest
