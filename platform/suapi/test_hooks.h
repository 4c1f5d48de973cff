/* Test hooks of the host API stand-in: call counting and failures made on purpose, so that
 * every failure path of a caller can be reached without a broken model. For tests only; no
 * product code includes this header. */
#ifndef VENDRAL_SUAPI_TEST_HOOKS_H
#define VENDRAL_SUAPI_TEST_HOOKS_H

#include "platform/suapi/suapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the nth call (1 = the next one) of the API function named name fail with
 * SU_ERROR_TEST_FAILURE, once, doing nothing else. Several failures may be armed, also for
 * the same name. "fileWrite" names the save's writes of file data. SU_ERROR_INVALID_INPUT
 * for an unknown name or n < 1. */
SUResult SUTestFailCall(const char* name, int32_t nth);
/* The same, the call answering result (not SU_ERROR_NONE) instead: SU_ERROR_OUT_OF_MEMORY
 * stands for memory running short in the model. */
SUResult SUTestFailCallWith(const char* name, int32_t nth, SUResult result);
/* Disarms every failure and zeroes the call counts. */
void SUTestReset(void);
/* How many times the named function was called since the last SUTestReset (-1: unknown). */
int64_t SUTestCallCount(const char* name);

/* Failures armed from the environment, for tests that run a whole program such as the
 * command-line host: VENDRAL_SUAPI_FAIL="SUGroupCreate:2,SUEntitiesFill:1" arms each
 * name:n entry as SUTestFailCall(name, n) does, counted from the start of the process;
 * name:n:memory answers SU_ERROR_OUT_OF_MEMORY instead. Read once, when the stand-in is
 * loaded; a malformed entry is ignored. */
#define SU_TEST_FAIL_ENVIRONMENT "VENDRAL_SUAPI_FAIL"
/* Arms the entries of a text in that form; the number of entries armed. */
int32_t SUTestFailCallsFromText(const char* text);

#ifdef __cplusplus
}
#endif

#endif
