// How many CPUs this process may run on: those its affinity allows
// (taskset, a container's cpuset), as nproc counts them, not every CPU the
// machine has.
#ifndef KZD_TOOL_USABLE_CPUS_H
#define KZD_TOOL_USABLE_CPUS_H

namespace kzd_tool {

// At least 1.
unsigned UsableCpus();

}  // namespace kzd_tool

#endif  // KZD_TOOL_USABLE_CPUS_H
