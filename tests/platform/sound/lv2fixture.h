#pragma once

#include <string>
#include <vector>

namespace dj::test {

// The folder of an installed LV2 bundle (for example "amp-swh.lv2") on
// lilv's search path: LV2_PATH, or its default folders. Empty when absent.
std::string findLv2Bundle(const std::string& name);

// Makes `folder` and links each bundle into it under the bundle's own
// name; false when a bundle is missing or a link cannot be made.
bool linkLv2Bundles(const std::string& folder, const std::vector<std::string>& bundles);

// Makes `folder` and puts into it a bundle named like the installed bundle
// `name` that holds only the plug-ins whose manifest names end in one of
// `plugins` (with their user interfaces): their manifest statements, their
// data files and the bundle's binaries, linked. A scan of it reads a few
// plug-ins' data, not a large bundle's hundred. False when the bundle is
// missing or a file cannot be made.
bool linkLv2BundlePlugins(const std::string& folder, const std::string& name,
                          const std::vector<std::string>& plugins);

// The test bundle built with the tests (ORVATO_TEST_LV2_PROBE names it).
const char* lv2ProbeBundle();

// The bundles the tests use.
inline const char* const kAmpBundle = "amp-swh.lv2";
inline const char* const kDelayBundle = "lcr_delay-swh.lv2";
inline const char* const kOscillatorBundle = "analogue_osc-swh.lv2";
inline const char* const kAmpUri = "http://plugin.org.uk/swh-plugins/amp";
inline const char* const kDelayUri = "http://plugin.org.uk/swh-plugins/lcrDelay";
inline const char* const kOscillatorUri = "http://plugin.org.uk/swh-plugins/analogueOsc";
inline const char* const kProbeUri = "urn:orvato:test:probe";

}  // namespace dj::test
