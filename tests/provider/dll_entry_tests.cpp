// Entry points and class factory of the loaded DLL.
#include <windows.h>
#include <unknwn.h>
#include <gtest/gtest.h>

#include "Guids.h"
#include "TestPaths.h"

namespace {

using DllGetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using AddFn = int (*)(int, int);

// Yields null for a missing export, which SetUp checks. The step through void* keeps compilers
// from warning about a cast between unrelated function types.
template <class Fn>
Fn Proc(HMODULE h, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, name)));
}

const CLSID kOtherClsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Loads the library and looks up its exports, but makes no factory: each test that needs one calls
// Factory and releases it before TearDown frees the code behind it.
class LoadedDll : public testing::Test {
protected:
    void SetUp() override
    {
        dll = LoadLibraryW(testsupport::ProviderDllPath().c_str());
        ASSERT_NE(dll, nullptr) << GetLastError();
        getClassObject = Proc<DllGetClassObjectFn>(dll, "DllGetClassObject");
        canUnloadNow = Proc<DllCanUnloadNowFn>(dll, "DllCanUnloadNow");
        add = Proc<AddFn>(dll, "Add");
        ASSERT_TRUE(getClassObject && canUnloadNow && add);
    }
    void TearDown() override
    {
        if (dll)
            FreeLibrary(dll);
    }

    // The caller owns the one reference returned. EXPECT is used because ASSERT can't stand in a
    // function that returns a value; callers therefore check for null themselves.
    IClassFactory* Factory()
    {
        void* p = nullptr;
        EXPECT_EQ(getClassObject(CLSID_CMoxProvider, IID_IClassFactory, &p), S_OK);
        return static_cast<IClassFactory*>(p);
    }

    HMODULE dll = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    AddFn add = nullptr;
};

TEST_F(LoadedDll, ServesAFactoryForTheProviderClassWithCountOne)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    // The exact counts show that the factory arrives with a single reference: 1 to 2, back to 1,
    // then 0.
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);

    void* unk = nullptr;
    ASSERT_EQ(getClassObject(CLSID_CMoxProvider, IID_IUnknown, &unk), S_OK);
    ASSERT_NE(unk, nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(unk)->Release(), 0u);
}

TEST_F(LoadedDll, RefusesOtherClassesAndClearsTheOutPointer)
{
    // Starts non-null so that the test can tell a cleared pointer from one left alone.
    void* p = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(getClassObject(kOtherClsid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
}

TEST_F(LoadedDll, RefusesOtherInterfacesAndLeavesNoFactoryAlive)
{
    void* p = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(getClassObject(CLSID_CMoxProvider, IID_IPersist, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(LoadedDll, FactoryAnswersOnlyForIUnknownAndIClassFactory)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    struct Case { const IID* iid; HRESULT hr; } cases[] = {
        {&IID_IUnknown, S_OK}, {&IID_IClassFactory, S_OK}, {&IID_IPersist, E_NOINTERFACE},
        {&IID_IMarshal, E_NOINTERFACE}, {&IID_IDispatch, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* p = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(factory->QueryInterface(*c.iid, &p), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(p, factory);
            EXPECT_EQ(factory->Release(), 1u);
        } else {
            EXPECT_EQ(p, nullptr);
        }
    }
    factory->Release();
}

TEST_F(LoadedDll, CreateInstanceRefusesAggregation)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    void* p = reinterpret_cast<void*>(0x1234);
    // The factory serves as a non-null outer object, which is what asks for aggregation.
    // IID_IUnknown is the interface an aggregating caller has to request, so the refusal isn't due
    // to the interface.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    factory->Release();
}

TEST_F(LoadedDll, AHeldFactoryDoesNotKeepTheLibraryButALockDoes)
{
    EXPECT_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    // A live factory alone isn't counted, so a client that wants to keep the library loaded must
    // use LockServer.
    EXPECT_EQ(canUnloadNow(), S_OK);

    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Locks nest: the count goes 1, 2, 1, and the library may go only after the second unlock
    // brings it to 0.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
    factory->Release();
}

// The count is not clamped at zero, and anything not above zero answers S_OK. The steps run -1,
// -2, then -1 after one lock and 1 after three.
TEST_F(LoadedDll, UnmatchedUnlocksDriveTheCountNegativeAndStillAllowUnload)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
    // At -2, one lock is not enough to hold the library; three are.
    factory->LockServer(TRUE);
    EXPECT_EQ(canUnloadNow(), S_OK);
    factory->LockServer(TRUE);
    factory->LockServer(TRUE);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The lock count stays at 1 here. A test that runs later starts from zero only because
    // TearDown's FreeLibrary unloads the library and the next SetUp loads it afresh.
    factory->Release();
}

TEST_F(LoadedDll, AddWrapsAround)
{
    // The sums are written out because signed overflow computed in the test would itself be
    // undefined. The lowest int appears as -2147483647 - 1, since 2147483648 does not fit an int
    // before the minus is applied.
    struct Case { int a, b, sum; } cases[] = {
        {2, 3, 5}, {2147483647, 1, -2147483647 - 1}, {-2147483647 - 1, -1, 2147483647}, {-5, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(add(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

// Needs no loaded library, hence plain TEST. A GUID's first three fields are stored little-endian
// and its last eight bytes in order, so the comparison pins the layout in memory, not the printed
// form.
TEST(ProviderClassId, IsStoredAsTheDocumentedBytes)
{
    const unsigned char want[16] = {0x58, 0x25, 0x03, 0xFF, 0xDA, 0x38, 0x72, 0x44,
                                    0xB9, 0x69, 0x31, 0xA6, 0x36, 0xB7, 0xE5, 0xC7};
    EXPECT_EQ(memcmp(&CLSID_CMoxProvider, want, 16), 0);
}

}  // namespace
