#include "corvane/webapp/stash.h"
