#include "register_stream.h"
