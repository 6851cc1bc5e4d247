/*
 * Decodes a JPEG in memory into separate Y, U and V planes as they are coded, without upsampling
 * or colour conversion. ChromaShift first decides from the header whether the sampling fits; if
 * not, the result is 0 and the planes stay empty. The decoder and plane buffers live outside the
 * guarded lambda, so a libjpeg error jumps past plain values and the holders still clean up. On
 * success the buffers pass to the caller, who gives them back through swf_FreeJpegPlanes.
 */
#include <tagwright/modules/jpegbits.h>

#include <cstring>

#include <jpeglib.h>

#include <tagwright/mem.h>
#include "hold.h"
#include "jpeghold.h"

namespace {

// The chroma shift of a YCbCr file whose planes can be taken as they are
// coded, or -1: chroma at the luma's sampling or halved both ways.
int ChromaShift(const jpeg_decompress_struct& info) {
    if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr) return -1;
    const jpeg_component_info* c = info.comp_info;
    if (c[1].h_samp_factor != c[2].h_samp_factor || c[1].v_samp_factor != c[2].v_samp_factor) return -1;
    if (c[0].h_samp_factor == c[1].h_samp_factor && c[0].v_samp_factor == c[1].v_samp_factor) return 0;
    // Luma 2x2 with chroma 1x1 gives 1; luma 2x1 with chroma 1x1 is halved one way and falls
    // through to -1.
    if (c[0].h_samp_factor == 2 * c[1].h_samp_factor && c[0].v_samp_factor == 2 * c[1].v_samp_factor) return 1;
    return -1;
}

}  // namespace

int swf_JpegMemoryToPlanes(const uint8_t* data, size_t size, JpegPlanes* planes) {
    std::memset(planes, 0, sizeof *planes);
    JpegDecompressor d;
    SwfBlock<uint8_t> samples[3];
    int ystride = 0, cstride = 0, shift = -1, w = 0, h = 0;
    const int result = JpegGuarded(d.errors, [&]() -> int {
        d.Create();
        jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
        jpeg_read_header(&d.info, TRUE);
        shift = ChromaShift(d.info);
        if (shift < 0) return 0;
        d.info.raw_data_out = TRUE;
        d.info.out_color_space = JCS_YCbCr;
        jpeg_start_decompress(&d.info);
        w = static_cast<int>(d.info.output_width);
        h = static_cast<int>(d.info.output_height);
        // libjpeg writes whole blocks of whole rows of MCUs: each plane is
        // padded to them.
        const int mcuRows = static_cast<int>(d.info.total_iMCU_rows);
        int rowsPerRead[3], strides[3];
        for (int k = 0; k < 3; k++) {
            const jpeg_component_info& c = d.info.comp_info[k];
            // An interleaved image 100 pixels wide with 2x2 luma has 7 MCUs per row, so the luma
            // stride is 112 and the chroma stride 56.
            strides[k] = static_cast<int>(d.info.MCUs_per_row) * c.h_samp_factor * DCTSIZE;
            rowsPerRead[k] = c.v_samp_factor * DCTSIZE;
            samples[k].reset(static_cast<uint8_t*>(
                swf_Alloc(static_cast<size_t>(strides[k]) * rowsPerRead[k] * mcuRows)));
        }
        ystride = strides[0];
        cstride = strides[1];
        JSAMPROW rows[3][4 * DCTSIZE];  // v_samp_factor is at most 4
        for (int mcu = 0; mcu < mcuRows; mcu++) {
            for (int k = 0; k < 3; k++)
                for (int r = 0; r < rowsPerRead[k]; r++)
                    rows[k][r] = samples[k].get() + static_cast<size_t>(mcu * rowsPerRead[k] + r) * strides[k];
            JSAMPARRAY planeRows[3] = {rows[0], rows[1], rows[2]};
            // One call yields one MCU row for all three planes, and luma has the most rows in both
            // accepted samplings.
            jpeg_read_raw_data(&d.info, planeRows, static_cast<JDIMENSION>(rowsPerRead[0]));
        }
        jpeg_finish_decompress(&d.info);
        return 1;
    });
    if (result != 1) return result;
    planes->y = samples[0].release();
    planes->u = samples[1].release();
    planes->v = samples[2].release();
    planes->ystride = ystride;
    planes->cstride = cstride;
    planes->chromaShift = shift;
    planes->width = w;
    planes->height = h;
    return 1;
}

void swf_FreeJpegPlanes(JpegPlanes* planes) {
    swf_Free(planes->y);
    swf_Free(planes->u);
    swf_Free(planes->v);
    // Clearing the pointers makes a second call free only nulls.
    std::memset(planes, 0, sizeof *planes);
}
