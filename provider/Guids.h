// The provider's class id: the only class served, the only provider shown, and the
// class id of every credential serialization.
#pragma once
#include <windows.h>

// {FF032558-38DA-4472-B969-31A636B7E5C7}
DEFINE_GUID(CLSID_CMoxProvider, 0xff032558, 0x38da, 0x4472, 0xb9, 0x69, 0x31, 0xa6, 0x36, 0xb7, 0xe5, 0xc7);
