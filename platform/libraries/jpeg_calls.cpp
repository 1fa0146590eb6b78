// The JPEG library, loaded when a run first prints the screen to a JPEG
// file or reads a JPEG picture (see library_on_demand.h).
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "platform/libraries/library_on_demand.h"

namespace {
// The library is opened on the first call of any definition below and is never closed, so the
// structures it fills stay usable for the whole run.
constexpr tarvo::libs::LibraryOnDemand jpeg(TARVO_JPEG_LIBRARY);
}

// jpeg_std_error only fills in the caller's error manager. Errors the library later raises go
// through that manager's handlers, not through these definitions, which just pass each call on.
struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) { TARVO_PASS_ON(jpeg, jpeg_std_error, err); }
// This is the name that jpeglib.h's jpeg_create_compress macro expands to. The macro passes the
// version and structure size from the headers compiled against, and the loaded library checks
// them, so a library of another version fails here.
void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t structsize) {
    TARVO_PASS_ON(jpeg, jpeg_CreateCompress, cinfo, version, structsize);
}
void jpeg_destroy_compress(j_compress_ptr cinfo) { TARVO_PASS_ON(jpeg, jpeg_destroy_compress, cinfo); }
void jpeg_stdio_dest(j_compress_ptr cinfo, FILE* outfile) { TARVO_PASS_ON(jpeg, jpeg_stdio_dest, cinfo, outfile); }
// With jpeg_mem_dest the library itself allocates the output buffer. It sets outbuffer and
// outsize, and the caller frees the buffer after jpeg_finish_compress.
void jpeg_mem_dest(j_compress_ptr cinfo, unsigned char** outbuffer, unsigned long* outsize) {
    TARVO_PASS_ON(jpeg, jpeg_mem_dest, cinfo, outbuffer, outsize);
}
void jpeg_set_defaults(j_compress_ptr cinfo) { TARVO_PASS_ON(jpeg, jpeg_set_defaults, cinfo); }
void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline) {
    TARVO_PASS_ON(jpeg, jpeg_set_quality, cinfo, quality, force_baseline);
}
void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
    TARVO_PASS_ON(jpeg, jpeg_start_compress, cinfo, write_all_tables);
}
// jpeg_write_scanlines returns how many of the num_lines rows were actually written.
JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines) {
    TARVO_PASS_ON(jpeg, jpeg_write_scanlines, cinfo, scanlines, num_lines);
}
void jpeg_finish_compress(j_compress_ptr cinfo) { TARVO_PASS_ON(jpeg, jpeg_finish_compress, cinfo); }

// This is the decompressing counterpart of jpeg_CreateCompress, reached through the
// jpeg_create_decompress macro with the same version and size check.
void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t structsize) {
    TARVO_PASS_ON(jpeg, jpeg_CreateDecompress, cinfo, version, structsize);
}
void jpeg_destroy_decompress(j_decompress_ptr cinfo) { TARVO_PASS_ON(jpeg, jpeg_destroy_decompress, cinfo); }
void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char* inbuffer, unsigned long insize) {
    TARVO_PASS_ON(jpeg, jpeg_mem_src, cinfo, inbuffer, insize);
}
int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
    TARVO_PASS_ON(jpeg, jpeg_read_header, cinfo, require_image);
}
boolean jpeg_start_decompress(j_decompress_ptr cinfo) { TARVO_PASS_ON(jpeg, jpeg_start_decompress, cinfo); }
// jpeg_read_scanlines may return fewer rows than max_lines, so callers loop until output_scanline
// reaches the image height.
JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines) {
    TARVO_PASS_ON(jpeg, jpeg_read_scanlines, cinfo, scanlines, max_lines);
}
boolean jpeg_finish_decompress(j_decompress_ptr cinfo) { TARVO_PASS_ON(jpeg, jpeg_finish_decompress, cinfo); }
