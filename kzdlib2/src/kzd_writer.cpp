// Placeholder while the writer is built out: every call is refused.
#include "kzd_writer.h"

bool BuildKZDFile(char*, std::int32_t, std::int32_t, bool, bool, bool) { return false; }

bool WriteKZDFile(char*, std::uint32_t, void*, void*, void*, void*, void*, bool) { return false; }

bool CloseKZDFile(char*) { return false; }
