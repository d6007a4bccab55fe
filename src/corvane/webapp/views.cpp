#include "corvane/webapp/views.h"
