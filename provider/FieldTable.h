// The tile's four fields: what LogonUI is told about each one, by field id.
#pragma once
#include <windows.h>
#include <credentialprovider.h>

enum FieldId : DWORD {
    FI_TILEIMAGE = 0,
    FI_USERNAME = 1,
    FI_PASSWORD = 2,
    FI_SUBMIT_BUTTON = 3,
    FI_NUM_FIELDS = 4,
};

// Display state, then interactive state, of one field.
struct FieldStatePair {
    CREDENTIAL_PROVIDER_FIELD_STATE cpfs;
    CREDENTIAL_PROVIDER_FIELD_INTERACTIVE_STATE cpfis;
};

extern const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR s_rgFieldDescriptors[FI_NUM_FIELDS];
extern const FieldStatePair s_rgFieldStatePairs[FI_NUM_FIELDS];
