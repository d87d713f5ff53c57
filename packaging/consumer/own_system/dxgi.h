// The host's own <dxgi.h>, standing for the system's.
#pragma once
#define CONSUMER_OWN_DXGI_H 1
