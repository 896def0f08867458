#include "FieldTable.h"

// The descriptor's label is not const in the platform's structure; nobody writes through it,
// every receiver gets a copy of its own.
const CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR s_rgFieldDescriptors[FI_NUM_FIELDS] = {
    {FI_TILEIMAGE, CPFT_TILE_IMAGE, const_cast<LPWSTR>(L"Image"), {}},
    {FI_USERNAME, CPFT_EDIT_TEXT, const_cast<LPWSTR>(L"EditText"), {}},
    {FI_PASSWORD, CPFT_PASSWORD_TEXT, const_cast<LPWSTR>(L"Password"), {}},
    {FI_SUBMIT_BUTTON, CPFT_SUBMIT_BUTTON, const_cast<LPWSTR>(L"Submit"), {}},
};

// Deselected, the tile shows only its image; selected, the whole form with the focus in the
// password box.
const FieldStatePair s_rgFieldStatePairs[FI_NUM_FIELDS] = {
    {CPFS_DISPLAY_IN_BOTH, CPFIS_NONE},
    {CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE},
    {CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_FOCUSED},
    {CPFS_DISPLAY_IN_SELECTED_TILE, CPFIS_NONE},
};
