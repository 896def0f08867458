// Defines the provider's class id and the credential provider interface ids for test programs.
#include <windows.h>
#include <initguid.h>
#include <credentialprovider.h>
#include "Guids.h"
