// Stand-in for the movie reader's swf_FoldAll, which the tag utilities need
// before they join or share tag lists. The reader is built elsewhere; when
// both meet, the callers switch to swf_FoldAll and these two files go.
#pragma once

#include <tagwright/movie.h>

namespace tagwright {

// Folds every unfolded DEFINESPRITE of the list, in list order: its content
// tags up to the END that closes it move into its data behind their headers
// and leave the list; its frame count becomes the number of SHOWFRAMEs moved.
void FoldAllSpritesLocal(Movie* movie);

}  // namespace tagwright
