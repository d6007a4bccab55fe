#include "corvane/webapp/server.h"
