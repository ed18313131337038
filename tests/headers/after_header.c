/* Compiled after one public header (-include), as C and as C++: the header
   comes first and alone. A header that declares nothing in one language
   still needs a translation unit that is not empty in ISO C. */
typedef int wirlo_header_check;
