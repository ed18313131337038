/* How the writer library's functions are marked for export and import,
   shared by its C++ header (kzd_writer.h) and its C header
   (kzd_last_error.h). */
#ifndef WIRLOKZD_KZD_API_H
#define WIRLOKZD_KZD_API_H

#if defined(_WIN32)
#if defined(KZDLIB2_BUILDING)
#define KZD_API __declspec(dllexport)
#else
#define KZD_API __declspec(dllimport)
#endif
#else
#define KZD_API __attribute__((visibility("default")))
#endif

#endif /* WIRLOKZD_KZD_API_H */
