// Defines the GUIDs declared by Guids.h and the credential provider header: this
// MinGW-w64's libuuid lacks the IID_ICredentialProvider* family.
#include <windows.h>
#include <initguid.h>
#include <credentialprovider.h>
#include "Guids.h"
