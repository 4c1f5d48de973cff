/* Compiled as C: the API header must stay C. Builds one triangle and reads it back. */
#include "platform/suapi/suapi.h"

/* Returns the number of failed checks, so 0 means success. Each comparison adds 0 or 1, and a
   failed step does not stop the ones after it. */
int suapiBuildTriangleFromC(void)
{
    SUModelRef model = {0};
    SUEntitiesRef entities = {0};
    SUGeometryInputRef input = {0};
    SULoopInputRef loop = {0};
    size_t faces = 0;
    size_t i;
    const double points[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    int failures = 0;

    SUInitialize();
    failures += SUModelCreate(&model) != SU_ERROR_NONE;
    failures += SUModelGetEntities(model, &entities) != SU_ERROR_NONE;
    failures += SUGeometryInputCreate(&input) != SU_ERROR_NONE;
    for (i = 0; i < 3; ++i)
        failures += SUGeometryInputAddVertex(input, points[i]) != SU_ERROR_NONE;
    failures += SULoopInputCreate(&loop) != SU_ERROR_NONE;
    for (i = 0; i < 3; ++i)
        failures += SULoopInputAddVertexIndex(loop, i) != SU_ERROR_NONE;
    failures += SUGeometryInputAddFace(input, &loop, NULL) != SU_ERROR_NONE;
    failures += SUEntitiesFill(entities, input, true) != SU_ERROR_NONE;
    /* The input is released before the faces are counted, so the count of 1 has to come from what
       the fill stored in the entities. */
    failures += SUGeometryInputRelease(&input) != SU_ERROR_NONE;
    failures += SUEntitiesGetNumFaces(entities, &faces) != SU_ERROR_NONE;
    failures += faces != 1;
    failures += SUModelRelease(&model) != SU_ERROR_NONE;
    /* Release gets the handle's address, and this check expects it to have cleared the caller's
       copy. */
    failures += model.ptr != NULL;
    SUTerminate();
    return failures;
}
