// The host's own <windows.h>, standing for the system's.
#pragma once
#define CONSUMER_OWN_WINDOWS_H 1
