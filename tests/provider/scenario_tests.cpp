// What the provider tells each tile it makes about the scenario it serves.
#include <windows.h>
#include <credentialprovider.h>
#include <gtest/gtest.h>

#include <vector>

#include "CMoxCredential.h"
#include "CMoxProvider.h"

namespace {

TEST(ProviderScenario, EachTileKnowsWhetherItServesAnUnlock)
{
    struct Case { std::vector<CREDENTIAL_PROVIDER_USAGE_SCENARIO> calls; BOOL lockAction; } cases[] = {
        {{CPUS_LOGON}, 0},
        {{CPUS_UNLOCK_WORKSTATION}, 1},
        // A later scenario describes the tile afresh, in both directions.
        {{CPUS_LOGON, CPUS_UNLOCK_WORKSTATION}, 1},
        {{CPUS_UNLOCK_WORKSTATION, CPUS_LOGON}, 0},
        {{CPUS_UNLOCK_WORKSTATION, CPUS_CREDUI}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.calls));
        ICredentialProvider* provider = nullptr;
        ASSERT_EQ(CMox_CreateInstance(IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
        for (auto cpus : c.calls)
            provider->SetUsageScenario(cpus, 0);
        ICredentialProviderCredential* tile = nullptr;
        ASSERT_EQ(provider->GetCredentialAt(0, &tile), S_OK);
        EXPECT_EQ(static_cast<CMoxCredential*>(tile)->IsLockAction(), c.lockAction);
        tile->Release();
        provider->Release();
    }
}

}  // namespace
