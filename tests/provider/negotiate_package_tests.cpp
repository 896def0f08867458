// The "Negotiate" package id through an untrusted LSA connection, under Wine and with stand-ins.
#include <windows.h>
#include <ntsecapi.h>
#include <gtest/gtest.h>

#include <string>

#include "CountedStrings.h"
#include "ImportPointers.h"
#include "LsaPackageStandIn.h"
#include "NegotiatePackage.h"

namespace {

using standins::ScopedImport;

// Length and MaximumLength are USHORT and MaximumLength also counts the terminator, so 65534 bytes
// is the longest text that fits: 65534 + 1 = 65535. One byte more would need 65536 and has to be
// refused.
TEST(InitLsaString, CountsTheBytesAndTheTerminatorWhileBothFit)
{
    const HRESULT kOverflow = static_cast<HRESULT>(0x80070216);
    struct Case {
        size_t cb;
        HRESULT hr;
    } cases[] = {{0, S_OK}, {9, S_OK}, {65534, S_OK}, {65535, kOverflow}, {70000, kOverflow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cb);
        std::string text(c.cb, 'n');
        // The odd starting values 1, 2 and null let the overflow branch below show that a refused
        // text leaves the whole struct as it was.
        LSA_STRING s = {1, 2, nullptr};
        ASSERT_EQ(InitLsaString(&s, text.c_str()), c.hr);
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(s.Length, c.cb);
            EXPECT_EQ(s.MaximumLength, c.cb + 1);
            // The string borrows the caller's characters instead of copying them, so the text must
            // outlive the LSA_STRING.
            EXPECT_EQ(s.Buffer, text.c_str());
        } else {
            EXPECT_EQ(s.Length, 1);
            EXPECT_EQ(s.MaximumLength, 2);
            EXPECT_EQ(s.Buffer, nullptr);
        }
    }
    LSA_STRING s = {1, 2, nullptr};
    EXPECT_EQ(InitLsaString(&s, "Negotiate"), S_OK);
    EXPECT_EQ(s.Length, 9);
    EXPECT_EQ(s.MaximumLength, 10);
    EXPECT_EQ(InitLsaString(&s, nullptr), E_INVALIDARG);
}

// Counts the LSA calls and passes them on to what the import pointers held before.
struct LsaCalls {
    // The members are static because an import pointer holds a plain function address, which
    // leaves no room for an object pointer.
    static inline int connects, lookups, deregistrations;
    static inline HANDLE connected, deregistered;
    static inline std::string name;
    static inline USHORT nameMaximumLength;
    static inline NTSTATUS lookupStatus;  // the status a planned lookup answers

    // These are the targets the recording functions call. A test steers an answer by changing a
    // target, and the import pointer still leads to the recorder, so the counting goes on.
    static inline decltype(&LsaConnectUntrusted) connect;
    static inline decltype(&LsaLookupAuthenticationPackage) lookup;
    static inline decltype(&LsaDeregisterLogonProcess) deregister;

    static NTSTATUS NTAPI Connect(PHANDLE h)
    {
        ++connects;
        NTSTATUS status = connect(h);
        connected = *h;
        return status;
    }
    static NTSTATUS NTAPI Lookup(HANDLE h, PLSA_STRING n, PULONG id)
    {
        ++lookups;
        // The copy goes by Length rather than by a terminator, and it is taken here so that the
        // test can compare the name after the call has returned.
        name.assign(n->Buffer, n->Length);
        nameMaximumLength = n->MaximumLength;
        return lookup(h, n, id);
    }
    // It writes an id even when it answers with a failure. That lets a test show that
    // GetNegotiatePackage passes the id on for a success status and holds it back otherwise.
    static NTSTATUS NTAPI PlannedLookup(HANDLE, PLSA_STRING, PULONG id)
    {
        *id = 33;
        return lookupStatus;
    }
    static NTSTATUS NTAPI Deregister(HANDLE h)
    {
        ++deregistrations;
        deregistered = h;
        return deregister(h);
    }
    static NTSTATUS NTAPI RefusedConnect(PHANDLE) { return static_cast<NTSTATUS>(0xC0000022); }
};

class NegotiatePackage : public testing::Test {
protected:
    // The calls go on to Wine's own functions unless a test says otherwise.
    void SetUp() override
    {
        // Static members keep their values from one test to the next, so the counts have to start
        // again here.
        LsaCalls::connects = LsaCalls::lookups = LsaCalls::deregistrations = 0;
        LsaCalls::connected = LsaCalls::deregistered = nullptr;
        LsaCalls::name.clear();
        // The fixture's members are built before SetUp runs, so the import pointers already lead
        // to the recorders. Without these targets the first recorded call would go through a null
        // or outdated pointer.
        LsaCalls::connect = connect.Saved();
        LsaCalls::lookup = lookup.Saved();
        LsaCalls::deregister = deregister.Saved();
    }

    ScopedImport<decltype(&LsaConnectUntrusted)> connect{__imp_LsaConnectUntrusted, LsaCalls::Connect};
    ScopedImport<decltype(&LsaLookupAuthenticationPackage)> lookup{__imp_LsaLookupAuthenticationPackage,
                                                                     LsaCalls::Lookup};
    ScopedImport<decltype(&LsaDeregisterLogonProcess)> deregister{__imp_LsaDeregisterLogonProcess,
                                                                  LsaCalls::Deregister};
};

TEST_F(NegotiatePackage, UnderWineTheLookupFailsAndTheIdIsUntouched)
{
    ULONG id = 0xABCD;
    // HRESULT_FROM_NT sets bit 0x10000000 in the status, so 0xC0000001 is expected back as
    // 0xD0000001.
    EXPECT_EQ(GetNegotiatePackage(&id), HRESULT_FROM_NT(0xC0000001));
    EXPECT_EQ(id, 0xABCDu);
    EXPECT_EQ(LsaCalls::name, "Negotiate");
    EXPECT_EQ(LsaCalls::nameMaximumLength, 10);
    // The connection is closed although the lookup failed, and the next check ties the closed
    // handle to the one that was opened.
    EXPECT_EQ(LsaCalls::deregistrations, 1);
    EXPECT_EQ(LsaCalls::deregistered, LsaCalls::connected);
}

TEST_F(NegotiatePackage, WithTheStandInTheIdIsFoundOverAFreshConnectionEachTime)
{
    LsaCalls::lookup = standins::LsaLookupAuthenticationPackage;
    // Two rounds are needed to see that nothing is kept between calls: after round 2 there must be
    // two connects and two deregistrations.
    for (int call = 1; call <= 2; ++call) {
        ULONG id = 0;
        EXPECT_EQ(GetNegotiatePackage(&id), S_OK);
        EXPECT_EQ(id, standins::kNegotiatePackageId);
        EXPECT_EQ(LsaCalls::connects, call);
        EXPECT_EQ(LsaCalls::deregistrations, call);
        EXPECT_NE(LsaCalls::deregistered, nullptr);
        EXPECT_EQ(LsaCalls::deregistered, LsaCalls::connected);
    }
}

TEST_F(NegotiatePackage, SuccessAndInformationalStatusesSucceedWarningsAndErrorsFail)
{
    // 0x40000000 must become S_OK, so success is judged on the status itself; converting it first
    // would give 0x50000000. A warning or error gains the NT bit, as in 0x80000005 to 0x90000005.
    LsaCalls::lookup = LsaCalls::PlannedLookup;
    struct Case {
        ULONG status;
        HRESULT hr;
    } cases[] = {
        {0x00000000, S_OK},
        {0x40000000, S_OK},
        {0x80000005, static_cast<HRESULT>(0x90000005)},
        {0xC000000D, static_cast<HRESULT>(0xD000000D)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LsaCalls::lookupStatus = static_cast<NTSTATUS>(c.status);
        ULONG id = 7;
        EXPECT_EQ(GetNegotiatePackage(&id), c.hr);
        EXPECT_EQ(id, SUCCEEDED(c.hr) ? 33u : 7u);
    }
    // One deregistration per case, including the two whose lookup failed.
    EXPECT_EQ(LsaCalls::deregistrations, 4);
}

TEST_F(NegotiatePackage, AFailedConnectionIsReturnedWithoutLookupOrDeregistration)
{
    // The recorder still runs and passes the refusal on. With no connection there is nothing to
    // look up in and no handle to close, hence the two zero counts below.
    LsaCalls::connect = LsaCalls::RefusedConnect;
    ULONG id = 7;
    EXPECT_EQ(GetNegotiatePackage(&id), static_cast<HRESULT>(0xD0000022));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(LsaCalls::lookups, 0);
    EXPECT_EQ(LsaCalls::deregistrations, 0);
}

}  // namespace
