// The first render of a new device thread, with the core module loaded the
// way the program loads it (dlopen, after the process has made many
// thread-specific keys): in the real-time tree nothing in it may allocate.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/sound/soundapi.h"
#include "tests/support/buildtree.h"

namespace dj::test {
namespace {

TEST(FirstRender, ANewDeviceThreadsFirstRenderAllocatesNothingAfterManyKeys) {
  // The toolkit and the libraries before the module take the low keys; a
  // key past the first 32 makes glibc allocate on a thread's first use.
  std::vector<pthread_key_t> keys(40);
  for (pthread_key_t& key : keys) ASSERT_EQ(pthread_key_create(&key, nullptr), 0);

  const std::string path = buildFile(ORVATO_SOUND_CORE_MODULE).toStdString();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto entry = reinterpret_cast<snd_core_entry_fn>(dlsym(module, SND_CORE_ENTRY));
  ASSERT_NE(entry, nullptr);
  const snd_core_api* core = entry(SND_ABI_VERSION);
  ASSERT_NE(core, nullptr);
  snd_init init{};
  init.abi_version = SND_ABI_VERSION;
  init.size = sizeof(init);
  init.core = core;
  ASSERT_EQ(core->header.init(&init), 1);
  ASSERT_TRUE(core->init(SND_DEVICE_NULL, 48000, 0));

  for (int round = 0; round < 3; ++round) {
    std::thread device([core] {
      std::vector<float> out(2 * 256);
      for (int i = 0; i < 4; ++i) core->nullDeviceRender(out.data(), 256);
    });
    device.join();
  }

  core->free();
  core->header.shutdown();
  for (pthread_key_t key : keys) pthread_key_delete(key);
}

}  // namespace
}  // namespace dj::test
