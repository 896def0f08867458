// Checking the SqlException a statement throws: its code and its whole message.
#pragma once
#include <string>

#include <gtest/gtest.h>

#include "SqlException.h"

// Keeps its defaults when nothing was thrown, so code 0 and an empty message mean no exception.
struct Thrown {
    bool bThrown = false;
    int nCode = 0;
    std::string strMessage;
};

// Only SqlException is caught; anything else passes on to the test framework. A null message
// becomes "(null)", since a std::string cannot be built from null.
template <class F>
Thrown CatchSql(F&& f)
{
    Thrown t;
    try {
        f();
    } catch (const SqlException& e) {
        t.bThrown = true;
        t.nCode = e.errorCode();
        t.strMessage = e.errorMessage() ? e.errorMessage() : "(null)";
    }
    return t;
}

// The statement runs once, inside a lambda that captures by reference, so it can use the test's
// locals.
#define EXPECT_SQL_THROW(statement, code, message)                 \
    do {                                                           \
        Thrown t_ = CatchSql([&] { (void)(statement); });          \
        EXPECT_TRUE(t_.bThrown) << #statement << " did not throw"; \
        EXPECT_EQ(t_.nCode, (code)) << #statement;                 \
        EXPECT_EQ(t_.strMessage, (message)) << #statement;         \
    } while (0)
