// The PROJ context of the calling thread that every system of this folder is made on, for
// the folder's other units (no PROJ type leaves the folder).
#pragma once

#include <memory>

#include <proj.h>

std::shared_ptr<PJ_CONTEXT> sharedProjContext();
