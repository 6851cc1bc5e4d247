#include <tagwright/modules/cgiparams.h>

// Placeholder until the reader lands.
void swf_ParseCgiParameters(void) {}
char* swf_ReadPostBody(void) { return nullptr; }
void swf_ExportQueryPairs(char*) {}
void swf_ExportQueryPair(char*) {}
void swf_UrlDecode(char*) {}
int swf_HexPairValue(const char*) { return 0; }
