// The DLL's file-log object: it configures and starts the logging service while the module
// loads, before any call of LogonUI can write a line.
#include "CFileLog.h"

// Built before the store's releaser (65000) and every static of default priority, and so
// destroyed after them; the logging service it starts goes last of all.
CFileLog g_fileLog __attribute__((init_priority(64000)));
