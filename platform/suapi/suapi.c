/* Placeholder; the model issue fills in the API. */
#include "platform/suapi/suapi.h"
