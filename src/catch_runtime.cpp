// The three C++ runtime functions that the catch in writer_call_guard.cpp
// needs, taken from the C++ runtime already loaded in the process.
//
// Whatever throws a C++ exception has its runtime loaded, and that runtime's
// personality routine and catch functions are the ones that match its
// exceptions and the unwinder raising them. Linking a runtime library
// instead would make the plug-in need it at load time; a static copy would
// bring its own unwinder tables, exception pool and thread state, none of
// which fit an exception raised by the shared runtime (the copy aborts on
// its unwind context, and its pool leaks whenever the plug-in is unloaded).
// These definitions are kept from the exports by WirloKZD.map (the runtime's
// headers mark them for export) and look the runtime up only while an
// exception is in flight.
#include <dlfcn.h>
#include <unwind.h>

#include <cstdlib>
#include <initializer_list>

namespace {

// GCC's runtime, then LLVM's; only one that is loaded already is used.
void* LoadedRuntimeFunction(const char* name) {
  for (const char* library : {"libstdc++.so.6", "libc++abi.so.1"}) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
      continue;
    }
    void* function = dlsym(handle, name);
    dlclose(handle);  // it stays loaded: it was loaded before
    if (function != nullptr) {
      return function;
    }
  }
  return nullptr;
}

template <typename Function>
Function* Runtime(Function* /*declared*/, const char* name) {
  return reinterpret_cast<Function*>(LoadedRuntimeFunction(name));
}

}  // namespace

extern "C" {

_Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                         _Unwind_Exception_Class exception_class,
                                         _Unwind_Exception* exception, _Unwind_Context* context);

// Called by the unwinder for the guard's frames only: the rest of the
// plug-in is built without exceptions and has no personality routine.
_Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions,
                                         _Unwind_Exception_Class exception_class,
                                         _Unwind_Exception* exception, _Unwind_Context* context) {
  const auto runtime = Runtime(&__gxx_personality_v0, "__gxx_personality_v0");
  // A thread being cancelled (a forced unwind) must go on unwinding: caught,
  // it would abort the process. Nor can an exception be caught without a
  // runtime that knows it.
  if ((actions & _UA_FORCE_UNWIND) != 0 || runtime == nullptr) {
    return _URC_CONTINUE_UNWIND;
  }
  return runtime(version, actions, exception_class, exception, context);
}

void* __cxa_begin_catch(void* exception) noexcept;
void __cxa_end_catch();

// Reached only once the runtime's personality routine chose the guard's
// handler, so the runtime is there.
void* __cxa_begin_catch(void* exception) noexcept {
  const auto runtime = Runtime(&__cxa_begin_catch, "__cxa_begin_catch");
  if (runtime == nullptr) {
    std::abort();
  }
  return runtime(exception);
}

// Frees the exception through the runtime that threw it.
void __cxa_end_catch() {
  const auto runtime = Runtime(&__cxa_end_catch, "__cxa_end_catch");
  if (runtime == nullptr) {
    std::abort();
  }
  runtime();
}

}  // extern "C"
