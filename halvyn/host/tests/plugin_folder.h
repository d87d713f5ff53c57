// A plug-in folder laid out as the editor expects it, for tests that run imbrast-sim on pages of their own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Makes |folder| afresh with the plug-in, its helper, the runtime's data, empty settings, |startPage| as
// www/index.html and an empty www-shared/default-page. The programs come from the test's environment
// (IMBRAST_SIM, HALVYN_PLUGIN, HALVYN_HELPER); false when it does not name them. |program| is imbrast-sim.
inline bool LayOutPluginFolder(const std::filesystem::path& folder, const std::string& startPage,
                               std::string& program) {
  namespace fs = std::filesystem;
  const char* sim = std::getenv("IMBRAST_SIM");
  const char* plugin = std::getenv("HALVYN_PLUGIN");
  const char* helper = std::getenv("HALVYN_HELPER");
  if (!sim || !plugin || !helper) return false;
  program = sim;
  fs::remove_all(folder);
  fs::create_directories(folder / "www");
  fs::create_directories(folder / "www-shared" / "default-page");
  fs::copy_file(plugin, folder / "Halvyn.so");
  std::ofstream(folder / "icudtl.dat", std::ios::binary) << "icu data for the runtime";
  std::ofstream(folder / "settings.json") << "{}";
  std::ofstream(folder / "www" / "index.html") << startPage;
  // A file of its own in the folder, as installed: the helper finds the plug-in's pages beside itself.
  std::error_code error;
  fs::create_hard_link(helper, folder / "Vantrel Halvyn Helper", error);
  if (error) fs::copy_file(helper, folder / "Vantrel Halvyn Helper");
  return true;
}
