// The registry file reader of the platform layer: registry.reg in the
// scratch host folder, read through key opens and value queries, the
// filter settings loaded from it, and a value written into it.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/filter_settings.h"
#include "platform/platform.h"
#include "winservices/registry.h"

namespace {

void queryEverything(const char* path) {
  winservices::Registry& registry = *winservices::Registry::Default();
  for (const char* name : {"", "Bayesian Process HTML", "Bayesian Calculation Mode",
                           "Bayesian Purge Significance", "Bayesian Minimum Token Count",
                           "Bayesian Training Mode", "XML Version", "A"}) {
    uint32_t number = 0;
    registry.readDword(path, name, &number);
    std::string whole;
    uint32_t type = 0;
    if (registry.readValue(path, name, SIZE_MAX, &type, &whole).ok() && !whole.empty()) {
      std::string exact;
      if (!registry.readValue(path, name, whole.size(), &type, &exact).ok() || exact != whole ||
          registry.readValue(path, name, whole.size() - 1, &type, &exact).valueResult !=
              platform::kErrorMoreData) {
        fuzzsupport::propertyBroken("a value read whole and read to its size differ");
      }
    }
  }
  std::vector<std::string> names;
  registry.listValues(path, &names);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::scratchFolder();
  fuzzsupport::silenceOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::writeScratchFile("registry.reg", data, size);
  // Each input stands for the registry a new run of the tool finds.
  winservices::forgetRegistryFile();
  queryEverything(kFilterKey);
  queryEverything(kStoreKey);
  FilterSettings settings;
  loadFilterSettings(*winservices::Registry::Default(), settings);

  // A write keeps the rest of a readable file and must read back at once.
  winservices::Registry& registry = *winservices::Registry::Default();
  if (registry.writeDword(kFilterKey, "Bayesian-Reload", 1) == 0) {
    uint32_t back = 0;
    uint32_t type = 0;
    if (!registry.readDword(kFilterKey, "Bayesian-Reload", &back, &type).ok() ||
        type != winservices::kRegDword || back != 1) {
      fuzzsupport::propertyBroken("written value does not read back");
    }
  }
  return 0;
}
