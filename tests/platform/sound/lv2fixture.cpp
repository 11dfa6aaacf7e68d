#include "tests/platform/sound/lv2fixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace dj::test {

namespace fs = std::filesystem;

std::string findLv2Bundle(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("LV2_PATH"); path && *path) {
    std::stringstream list(path);
    for (std::string f; std::getline(list, f, ':');) folders.push_back(f);
  } else {
    if (const char* home = std::getenv("HOME")) folders.push_back(std::string(home) + "/.lv2");
    folders.insert(folders.end(), {"/usr/local/lib/lv2", "/usr/lib/lv2"});
  }
  std::error_code ec;
  for (const std::string& f : folders)
    if (fs::is_directory(fs::path(f) / name, ec)) return (fs::path(f) / name).string();
  return {};
}

const char* lv2ProbeBundle() { return ORVATO_TEST_LV2_PROBE_PATH; }

bool linkLv2Bundles(const std::string& folder, const std::vector<std::string>& bundles) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  for (const std::string& b : bundles) {
    const std::string source = fs::path(b).is_absolute() ? b : findLv2Bundle(b);
    if (source.empty()) return false;
    fs::create_directory_symlink(source, fs::path(folder) / fs::path(source).filename(), ec);
    if (ec) return false;
  }
  return true;
}

}  // namespace dj::test
