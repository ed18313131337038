#include "support/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kzd_tool {

unsigned UsableCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return unsigned(std::max(1, CPU_COUNT(&allowed)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kzd_tool
