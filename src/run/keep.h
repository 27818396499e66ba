#pragma once
// Keeping one term across a release of the arena lives with the terms.
#include "terms/keep.h"
