// The plug-in module: its only export, PluginMain, is defined with the entry sequence.
#include "plugin_main.h"
