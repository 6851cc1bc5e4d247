/* Every public header, compiled as strict C11: the library's interface is a
   C one, so a C caller must be able to include any of them. */
#include <tagwright/bitio.h>
#include <tagwright/h.263/swfvideo.h>
#include <tagwright/mem.h>
#include <tagwright/modules/action.h>
#include <tagwright/modules/button.h>
#include <tagwright/modules/cgiparams.h>
#include <tagwright/modules/drawer.h>
#include <tagwright/modules/filters.h>
#include <tagwright/modules/font.h>
#include <tagwright/modules/jpegbits.h>
#include <tagwright/modules/lossless.h>
#include <tagwright/modules/placement.h>
#include <tagwright/modules/scalinggrid.h>
#include <tagwright/modules/shape.h>
#include <tagwright/modules/morph.h>
#include <tagwright/modules/shapeparse.h>
#include <tagwright/modules/swfrender.h>
#include <tagwright/modules/sound.h>
#include <tagwright/modules/tagutils.h>
#include <tagwright/modules/text.h>
#include <tagwright/movie.h>
#include <tagwright/movie_dump.h>
#include <tagwright/movie_read.h>
#include <tagwright/movie_write.h>
#include <tagwright/records.h>
#include <tagwright/result.h>
#include <tagwright/tag.h>
#include <tagwright/tagwright.h>

int tagwright_c_headers_compile(void) {
    TagReadPos pos = {0, 0};
    return (int)sizeof(Tag) + (int)sizeof(Movie) + (int)pos.position + (ST_GLYPHNAMES & TAGPROP_NAMED);
}
