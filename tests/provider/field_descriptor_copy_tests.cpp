// Copies of a field descriptor, each with its own label.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <cstring>

#include "FieldDescriptorCopy.h"
#include "MemoryWatch.h"

namespace {

using memwatch::Allocator;

const GUID kFieldType = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR kSubmit = {3, CPFT_SUBMIT_BUTTON, const_cast<LPWSTR>(L"Submit"), kFieldType};
const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR kUnlabelled = {0, CPFT_TILE_IMAGE, nullptr, GUID_NULL};

void ExpectCopyOf(const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& copy, const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR& source)
{
    EXPECT_EQ(copy.dwFieldID, source.dwFieldID);
    EXPECT_EQ(copy.cpft, source.cpft);
    EXPECT_TRUE(IsEqualGUID(copy.guidFieldType, source.guidFieldType));
    if (source.pszLabel) {
        EXPECT_NE(copy.pszLabel, source.pszLabel);
        EXPECT_STREQ(copy.pszLabel, source.pszLabel);
    } else {
        EXPECT_EQ(copy.pszLabel, nullptr);
    }
}

TEST(CopyFieldDescriptorCoAlloc, CopiesEveryMemberWithALabelOfItsOwn)
{
    for (const auto* source : {&kSubmit, &kUnlabelled}) {
        SCOPED_TRACE(source->dwFieldID);
        memwatch::Watch watch;
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* copy = nullptr;
        ASSERT_EQ(CopyFieldDescriptorCoAlloc(*source, &copy), S_OK);
        ASSERT_NE(copy, nullptr);
        ExpectCopyOf(*copy, *source);
        EXPECT_EQ(watch.LiveBlocks(), source->pszLabel ? 2u : 1u);
        CoTaskMemFree(copy->pszLabel);
        CoTaskMemFree(copy);
        EXPECT_EQ(watch.LiveBlocks(), 0u);
    }
}

TEST(CopyFieldDescriptorCoAlloc, FailuresFreeTheNewDescriptorAndNullTheOut)
{
    for (Allocator failing : {Allocator::CoTaskMemAlloc, Allocator::SHStrDupW}) {
        memwatch::Watch watch;
        memwatch::FailAllocation fail(failing);
        CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* copy = reinterpret_cast<CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR*>(1);
        EXPECT_EQ(CopyFieldDescriptorCoAlloc(kSubmit, &copy), E_OUTOFMEMORY);
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(watch.LiveBlocks(), 0u);
    }
}

TEST(CopyFieldDescriptor, WritesTheCopyOverTheTargetOnlyWhenTheLabelCouldBeCopied)
{
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR target;
    memset(&target, 0xCD, sizeof target);
    CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR before = target;
    {
        memwatch::FailAllocation fail(Allocator::SHStrDupW);
        EXPECT_EQ(CopyFieldDescriptor(kSubmit, &target), E_OUTOFMEMORY);
        EXPECT_EQ(memcmp(&target, &before, sizeof target), 0);
    }
    ASSERT_EQ(CopyFieldDescriptor(kSubmit, &target), S_OK);
    ExpectCopyOf(target, kSubmit);
    CoTaskMemFree(target.pszLabel);
    ASSERT_EQ(CopyFieldDescriptor(kUnlabelled, &target), S_OK);
    ExpectCopyOf(target, kUnlabelled);
}

}  // namespace
