// A shared library that loads but is no plug-in: it has no PluginMain.
extern "C" __attribute__((visibility("default"))) int NotAPluginMain() { return 0; }
