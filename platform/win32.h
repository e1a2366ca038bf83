// The one seam between the program and the operating system.
//
// On Windows it is the system's own headers. On the host it is our own
// declaration of the subset the program uses, implemented by platform/sim/
// as a simulated Windows that the tests drive.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <commdlg.h>
#else
#include "platform/host/types.h"
#include "platform/host/kernel.h"
#include "platform/host/registry.h"
#include "platform/host/user.h"
#include "platform/host/multimedia.h"
#endif
