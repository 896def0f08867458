// The switch type: which of the product's network environments a desktop, an account or a
// program list belongs to, and the display names that name the networks.
#pragma once
#include <cstdint>

enum SwtType : int32_t {
    Swt_elec = 1,      // e-government extranet
    Swt_emer = 2,      // emergency command network
    Swt_net = 3,       // Internet
    Swt_unknow = 100,  // no network: every failed lookup gives it
};

// Display names as the subsystem handles them (UTF-16).
inline constexpr const wchar_t* kNetNameElec = L"电子政务外网";
inline constexpr const wchar_t* kNetNameEmer = L"应急指挥网";
inline constexpr const wchar_t* kNetNameNet = L"互联网";

// The same names as the configuration store knows them: code page 936 bytes, whatever the
// system code page of the machine is.
inline constexpr const char* kStoreNetElec = "\xB5\xE7\xD7\xD3\xD5\xFE\xCE\xF1\xCD\xE2\xCD\xF8";
inline constexpr const char* kStoreNetEmer = "\xD3\xA6\xBC\xB1\xD6\xB8\xBB\xD3\xCD\xF8";
inline constexpr const char* kStoreNetNet = "\xBB\xA5\xC1\xAA\xCD\xF8";
inline constexpr const char* kStoreCommon = "common";
