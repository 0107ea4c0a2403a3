#include "voices.h"
