#include <tagwright/modules/button.h>

// Placeholder until the writers land.
int swf_WriteButtonRecord(Tag*, uint8_t, uint16_t, uint16_t, const Matrix*, const ColorTransform*) { return -1; }
int swf_BeginButtonCondition(Tag*, uint16_t) { return -1; }
int swf_WriteButtonHeader(Tag*, uint8_t) { return -1; }
void swf_PatchOffsetField(Tag*, uint32_t) {}
int swf_PatchButtonOffsets(Tag*, int) { return -1; }
int swf_FixedDotProduct(int32_t, int32_t, int32_t, int32_t) { return 0; }
int swf_FixedDivide(int32_t, int32_t) { return 0; }
Matrix* swf_ComposeMatrices(Matrix*, const Matrix*, const Matrix*) { return nullptr; }
Matrix* swf_MatrixFromParallelogram(Matrix*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return nullptr;
}
