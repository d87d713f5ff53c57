// Symbol visibility of libvexa: everything is hidden unless marked as part of the library's interface.
#pragma once

#define VEXA_EXPORT __attribute__((visibility("default")))
