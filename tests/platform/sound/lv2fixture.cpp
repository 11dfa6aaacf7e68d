/*
 * Locates installed LV2 bundles and builds small folders of symbolic links from them, so that a
 * scan of such a folder sees just what a test needs. Both linking functions look bundles up by
 * name through the same search and report failure as false, leaving behind whatever they had
 * already made. A whole bundle is linked as one directory; a reduced one is a real directory of
 * linked files with a manifest written anew.
 */
#include "tests/platform/sound/lv2fixture.h"

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dj::test {

namespace fs = std::filesystem;

std::string findLv2Bundle(const std::string& name) {
  std::vector<std::string> folders;
  // A set LV2_PATH replaces the default folders instead of adding to them; an empty one counts as
  // unset.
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

bool linkLv2BundlePlugins(const std::string& folder, const std::string& name,
                          const std::vector<std::string>& plugins) {
  const std::string source = findLv2Bundle(name);
  if (source.empty()) return false;
  const fs::path bundle = fs::path(folder) / name;
  std::error_code ec;
  fs::create_directories(bundle, ec);
  if (ec) return false;
  // A match must end the word at a name boundary: "amp" fits "amp" and "swh:amp", but not
  // "preamp".
  const auto wanted = [&](const std::string& word) {
    return std::any_of(plugins.begin(), plugins.end(), [&](const std::string& p) {
      return word.size() >= p.size() && word.compare(word.size() - p.size(), p.size(), p) == 0 &&
             (word.size() == p.size() || word[word.size() - p.size() - 1] == ':' ||
              word[word.size() - p.size() - 1] == '/');
    });
  };
  // Binaries and the chosen plug-ins' data files, linked.
  for (const fs::directory_entry& e : fs::directory_iterator(source, ec)) {
    const fs::path file = e.path().filename();
    // Never linked: writing the reduced manifest through a link would overwrite the installed one.
    if (file == "manifest.ttl") continue;
    if (file.extension() == ".ttl" && !wanted(file.stem().string())) continue;
    // Fails when the name already exists, so a folder cannot be filled twice with the same bundle.
    fs::create_symlink(e.path(), bundle / file, ec);
    if (ec) return false;
  }
  if (ec) return false;
  // The manifest: its prefixes and the statements (blocks between blank
  // lines) about the chosen plug-ins.
  std::ifstream in(fs::path(source) / "manifest.ttl");
  if (!in) return false;
  std::stringstream whole;
  whole << in.rdbuf();
  std::ofstream out(bundle / "manifest.ttl");
  std::string block;
  const auto flush = [&] {
    const size_t start = block.find_first_not_of(" \t\n");
    if (start != std::string::npos) {
      const std::string first = block.substr(start, block.find_first_of(" \t\n", start) - start);
      if (first == "@prefix" || wanted(first)) out << block << "\n";
    }
    block.clear();
  };
  for (std::string line; std::getline(whole, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      flush();
    } else {
      // A prefix line ends the block before it and is written at once, so a statement right below
      // it is still judged by its own first word.
      if (line.rfind("@prefix", 0) == 0) {
        flush();
        out << line << "\n";
        continue;
      }
      block += line + "\n";
    }
  }
  // The last statement may have no blank line after it.
  flush();
  return bool(out);
}

const char* lv2ProbeBundle() {
  // In the build tree: ORVATO_BINARY_DIR (ctest sets it), or else the folder
  // above the running test program's own (<build>/tests).
  static const std::string path = [] {
    const char* build = std::getenv("ORVATO_BINARY_DIR");
    const fs::path root = build != nullptr && *build != '\0'
                              ? fs::path(build)
                              : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    return (root / ORVATO_TEST_LV2_PROBE_PATH).string();
  }();
  // The string is static, so the pointer stays valid after the return.
  return path.c_str();
}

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
