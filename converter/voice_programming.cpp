#include "voice_programming.h"
