// The unwinder functions that the C++ runtime's catch machinery (linked
// statically into the plug-in, see writer_call_guard.cpp) calls, forwarded
// to the unwinder library the process has loaded.
//
// An exception thrown by the writer is raised by the process's shared
// unwinder, which hands each frame's personality routine its own, opaque
// unwind context. The routine must read and change that context with the
// same unwinder's functions: a static copy of them keeps tables that only
// its own unwinding fills in, and aborts on a context from another copy.
// Linking the shared unwinder instead would add a library the plug-in needs
// at load time. So these definitions (kept from the exports by WirloKZD.map:
// the unwinder's header marks them for export) look the functions up, only
// while an exception is being handled, in the unwinder that is already
// loaded: whatever threw a C++ exception has one.
#include <dlfcn.h>
#include <unwind.h>

#include <cstdlib>
#include <initializer_list>

namespace {

template <typename Function>
Function* ProcessUnwinder(Function* /*declared*/, const char* name) {
  // GCC's unwinder, then LLVM's; only one that is loaded already is used.
  for (const char* library : {"libgcc_s.so.1", "libunwind.so.1"}) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
      continue;
    }
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // the loader keeps the library: it was loaded before
    if (symbol != nullptr) {
      return reinterpret_cast<Function*>(symbol);
    }
  }
  // An unwinder linked statically into the thrower is not reachable; there
  // is no way left to resume or stop the unwinding it started.
  std::abort();
}

#define WIRLO_FORWARD(function) ProcessUnwinder(&function, #function)

}  // namespace

extern "C" {

_Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception) {
  return WIRLO_FORWARD(_Unwind_RaiseException)(exception);
}

void _Unwind_Resume(_Unwind_Exception* exception) { WIRLO_FORWARD(_Unwind_Resume)(exception); }

_Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* exception) {
  return WIRLO_FORWARD(_Unwind_Resume_or_Rethrow)(exception);
}

void _Unwind_DeleteException(_Unwind_Exception* exception) {
  WIRLO_FORWARD(_Unwind_DeleteException)(exception);
}

void _Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value) {
  WIRLO_FORWARD(_Unwind_SetGR)(context, index, value);
}

void _Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr value) {
  WIRLO_FORWARD(_Unwind_SetIP)(context, value);
}

_Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* context, int* before_instruction) {
  return WIRLO_FORWARD(_Unwind_GetIPInfo)(context, before_instruction);
}

void* _Unwind_GetLanguageSpecificData(_Unwind_Context* context) {
  return WIRLO_FORWARD(_Unwind_GetLanguageSpecificData)(context);
}

_Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* context) {
  return WIRLO_FORWARD(_Unwind_GetRegionStart)(context);
}

_Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context* context) {
  return WIRLO_FORWARD(_Unwind_GetDataRelBase)(context);
}

_Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context* context) {
  return WIRLO_FORWARD(_Unwind_GetTextRelBase)(context);
}

}  // extern "C"
