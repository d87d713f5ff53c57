// Symbol visibility of the CEF stand-in's public interface.
#pragma once

#define CEF_EXPORT __attribute__((visibility("default")))
