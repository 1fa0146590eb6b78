// The PNG library, loaded when a run first writes a picture (screen and
// canvas dumps, the screen printed to a file; see library_on_demand.h).
#include <png.h>

#include "platform/libraries/library_on_demand.h"

namespace {
// The PNG library is opened on the first call of any definition below. If it cannot be loaded,
// that call throws std::runtime_error rather than returning a null structure.
constexpr tarvo::libs::LibraryOnDemand png(TARVO_PNG_LIBRARY);
}

// The caller passes PNG_LIBPNG_VER_STRING from the headers compiled against. libpng compares it
// with its own version and returns null when they do not agree.
png_structp png_create_write_struct(png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,
                                    png_error_ptr warn_fn) {
    TARVO_PASS_ON(png, png_create_write_struct, user_png_ver, error_ptr, error_fn, warn_fn);
}
png_infop png_create_info_struct(png_const_structrp png_ptr) { TARVO_PASS_ON(png, png_create_info_struct, png_ptr); }
void png_destroy_write_struct(png_structpp png_ptr_ptr, png_infopp info_ptr_ptr) {
    TARVO_PASS_ON(png, png_destroy_write_struct, png_ptr_ptr, info_ptr_ptr);
}
// This is what png_jmpbuf expands to. A libpng error later longjmps from inside the library
// straight to the caller's setjmp, past this definition's frame, which holds nothing to undo.
jmp_buf* png_set_longjmp_fn(png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size) {
    TARVO_PASS_ON(png, png_set_longjmp_fn, png_ptr, longjmp_fn, jmp_buf_size);
}
void png_init_io(png_structrp png_ptr, png_FILE_p fp) { TARVO_PASS_ON(png, png_init_io, png_ptr, fp); }
// The header values go straight to libpng, which validates them and reports a bad width, depth or
// colour type through its error handler, not through a return value.
void png_set_IHDR(png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height, int bit_depth,
                  int color_type, int interlace_method, int compression_method, int filter_method) {
    TARVO_PASS_ON(png, png_set_IHDR, png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method,
                  compression_method, filter_method);
}
void png_write_info(png_structrp png_ptr, png_const_inforp info_ptr) {
    TARVO_PASS_ON(png, png_write_info, png_ptr, info_ptr);
}
void png_write_row(png_structrp png_ptr, png_const_bytep row) { TARVO_PASS_ON(png, png_write_row, png_ptr, row); }
void png_write_end(png_structrp png_ptr, png_inforp info_ptr) { TARVO_PASS_ON(png, png_write_end, png_ptr, info_ptr); }
// This belongs to the simplified API and needs none of the write or info structures above. On
// success, memory_bytes holds the size written. Passing a null memory asks for the size only.
int png_image_write_to_memory(png_imagep image, void* memory, png_alloc_size_t* PNG_RESTRICT memory_bytes,
                              int convert_to_8_bit, const void* buffer, png_int_32 row_stride, const void* colormap) {
    TARVO_PASS_ON(png, png_image_write_to_memory, image, memory, memory_bytes, convert_to_8_bit, buffer, row_stride,
                  colormap);
}
